// A host program for the reliability tests: connects through the plugin and
// either runs a fixed mix of queries checking every answer (load), or opens a
// transaction and stays in it, idle or inside a long query, until it is
// killed (hold).
//
//   reliability_load_worker load HOST PORT DATABASE USER TABLE WORKER QUERIES
//   reliability_load_worker hold HOST PORT DATABASE USER TABLE MARKER idle|busy
//
// load exits 0 when every answer was right, 1 at the first wrong one (and
// says which on standard error), 2 when it could not connect.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/pghost.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "worker: %s\n", what.c_str());
  return 1;
}

int cannotStart(const std::string& what) {
  fail(what);
  return 2;
}

std::string valueFor(int worker, int seq) {
  return "w" + std::to_string(worker) + "-" + std::to_string(seq) + " it's \\ \"here\"";
}

// One row of one column, as text; none when the select failed or gave another shape.
bool selectOne(pghost::Database& db, const std::string& sql, std::vector<std::string>* row) {
  std::unique_ptr<pghost::RecordSet> rs = db.select(sql);
  if (rs == nullptr || db.errorCode() != 0 || !rs->next()) return false;
  row->clear();
  for (int32_t c = 0; c < rs->columnCount(); ++c) row->push_back(rs->value(c).toString());
  return !rs->next();
}

// Per four queries: insert a record, update it, read it back, count the worker's rows.
int runLoad(pghost::Database& db, const std::string& table, int worker, int queries) {
  const std::string mine = " where worker = " + std::to_string(worker);
  for (int i = 0; i < queries; ++i) {
    const int seq = i / 4;
    const std::string row = mine + " and seq = " + std::to_string(seq);
    std::vector<std::string> got;
    switch (i % 4) {
      case 0:
        if (!db.insertRecord(table, {{"worker", std::to_string(worker), pghost::fieldTypeInteger},
                                     {"seq", std::to_string(seq), pghost::fieldTypeInteger},
                                     {"val", valueFor(worker, seq), pghost::fieldTypeText}}))
          return fail("insert " + std::to_string(seq) + ": " + db.errorMessage());
        break;
      case 1:
        if (!db.execute("update " + table + " set hits = hits + 1" + row))
          return fail("update " + std::to_string(seq) + ": " + db.errorMessage());
        break;
      case 2:
        if (!selectOne(db, "select val, hits from " + table + row, &got))
          return fail("select " + std::to_string(seq) + ": " + db.errorMessage());
        if (got != std::vector<std::string>{valueFor(worker, seq), "1"})
          return fail("select " + std::to_string(seq) + " read '" + got[0] + "', " + got[1]);
        break;
      case 3:
        if (!selectOne(db, "select count(*)::int4 from " + table + mine, &got))
          return fail("count " + std::to_string(seq) + ": " + db.errorMessage());
        if (got[0] != std::to_string(seq + 1))
          return fail("count after " + std::to_string(seq) + " is " + got[0]);
        break;
    }
  }
  return 0;
}

// Opens a transaction with one uncommitted row, says "ready", then idles or
// runs a query that would take a minute; either way it waits to be killed.
int runHold(pghost::Database& db, const std::string& table, const std::string& marker, bool busy) {
  if (!db.execute("begin") ||
      !db.execute("insert into " + table + " (worker, seq, val) values (-1, -1, '" + marker + "')"))
    return fail("hold: " + db.errorMessage());
  std::printf("ready\n");
  std::fflush(stdout);
  if (busy) static_cast<void>(db.execute("select /* " + marker + " */ pg_sleep(60)"));   // killed while it runs
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 8 || (args[0] != "load" && args[0] != "hold")) {
    std::fprintf(stderr, "usage: %s load|hold HOST PORT DATABASE USER TABLE WORKER QUERIES|MARKER idle|busy\n", argv[0]);
    return 2;
  }
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) return cannotStart("no runtime: " + error);
  pghost::Database db = runtime->newPostgreSQLDatabase(&error);
  if (!db) return cannotStart("no database object: " + error);
  db.setHost(args[1]);
  db.setPort(std::atoi(args[2].c_str()));
  db.setDatabaseName(args[3]);
  db.setUserName(args[4]);
  if (!db.connect()) return cannotStart("connect: " + db.errorMessage());
  if (args[0] == "load") return runLoad(db, args[5], std::atoi(args[6].c_str()), std::atoi(args[7].c_str()));
  return runHold(db, args[5], args[6], args[7] == "busy");
}
