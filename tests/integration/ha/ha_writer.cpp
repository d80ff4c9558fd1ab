// One writer of the failover test: inserts its own increasing keys, one per
// autocommit statement, through the C++ API for a number of seconds, and
// writes what became of each: "A key ms" acknowledged (the server answered
// the commit), "F key ms" failed (refused, or never sent), "U key ms" unknown
// (sent on a link that broke before the answer came). A broken connection is
// opened anew through the connection string's host list.
//
//   ha_writer CONNECTION WRITER SECONDS OUTFILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/pghost.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ha_writer CONNECTION WRITER SECONDS OUTFILE\n");
    return 2;
  }
  const std::string connection = argv[1];
  const long writer = std::strtol(argv[2], nullptr, 10);
  const auto seconds = std::chrono::seconds(std::strtol(argv[3], nullptr, 10));
  std::ofstream out(argv[4]);
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) {
    std::fprintf(stderr, "ha_writer: %s\n", error.c_str());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  pghost::Database db;
  long long next = writer * 100000000LL;
  while (Clock::now() - start < seconds) {
    if (!db || db.isClosed()) {
      db = runtime->newPostgreSQLDatabase(&error);
      if (!db || !db.configure(connection) || !db.connect()) {
        db = pghost::Database();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
    }
    const long long key = ++next;
    const bool ok = db.execute("insert into ha_keys values (" + std::to_string(key) + ")");
    const pghost::Error e = db.error();
    const char kind = ok ? 'A' : e.outcomeUnknown ? 'U' : 'F';
    out << kind << ' ' << key << ' ' << ms() << '\n';
    out.flush();
    // A node that is no longer the leader refuses writes (read-only, 25006):
    // the host list finds the one that leads now.
    if (!ok && (!e.connectionUsable || e.sqlstate == "25006")) db = pghost::Database();
    if (!ok && e.connectionUsable) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
