// A host program that holds many plugin connections through one gateway at
// once: it opens them all, says so, waits for SIGUSR1, then runs rounds over
// every connection (an insert, and a select of what it inserted, checked) and
// exits. The many-clients test and benchmark run several of these.
//
//   scale_worker HOST PORT DATABASE USER TABLE WORKER CONNECTIONS ROUNDS
//
// Prints "connected N" once all N are open, "done" at the end. Exits 0 when
// every answer was right, 1 at the first wrong one (said on standard error),
// 2 when a connection could not be opened.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/pghost.h"

namespace {

int fail(int code, const std::string& what) {
  std::fprintf(stderr, "scale_worker: %s\n", what.c_str());
  return code;
}

std::string valueFor(int worker, int connection, int round) {
  return "w" + std::to_string(worker) + " c" + std::to_string(connection) + " r" +
         std::to_string(round) + " it''s";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s HOST PORT DATABASE USER TABLE WORKER CONNECTIONS ROUNDS\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1], database = argv[3], user = argv[4], table = argv[5];
  const int port = std::atoi(argv[2]), worker = std::atoi(argv[6]);
  const int connections = std::atoi(argv[7]), rounds = std::atoi(argv[8]);
  // Blocked before anything else, so a SIGUSR1 that comes early waits for sigwait.
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  sigprocmask(SIG_BLOCK, &go, nullptr);

  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) return fail(2, "no runtime: " + error);
  std::vector<pghost::Database> dbs;
  for (int c = 0; c < connections; ++c) {
    pghost::Database db = runtime->newPostgreSQLDatabase(&error);
    if (!db) return fail(2, "no database object: " + error);
    db.setHost(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    if (!db.connect()) return fail(2, "connect " + std::to_string(c) + ": " + db.errorMessage());
    dbs.push_back(std::move(db));
  }
  std::printf("connected %d\n", connections);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&go, &signal);

  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < connections; ++c) {
      pghost::Database& db = dbs[static_cast<size_t>(c)];
      const std::string where = " where worker = " + std::to_string(worker) +
                                " and conn = " + std::to_string(c) + " and round = " + std::to_string(r);
      if (!db.execute("insert into " + table + " (worker, conn, round, val) values (" +
                      std::to_string(worker) + ", " + std::to_string(c) + ", " + std::to_string(r) +
                      ", '" + valueFor(worker, c, r) + "')")) {
        return fail(1, "insert on connection " + std::to_string(c) + ": " + db.errorMessage());
      }
      std::unique_ptr<pghost::RecordSet> rs = db.select("select val, pg_backend_pid() > 0 from " + table + where);
      if (rs == nullptr || db.errorCode() != 0 || !rs->next()) {
        return fail(1, "select on connection " + std::to_string(c) + ": " + db.errorMessage());
      }
      std::string expected = valueFor(worker, c, r);
      expected.erase(expected.find("''"), 1);
      const std::string got = rs->value(0).toString();
      if (got != expected || rs->next()) {
        return fail(1, "connection " + std::to_string(c) + " read '" + got + "' for '" + expected + "'");
      }
    }
  }
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}
