// One writer of the failover test: inserts its own increasing keys, one per
// autocommit statement, through the C++ API until SIGTERM (or a number of
// seconds), and writes what became of each: "A key ms" acknowledged (the
// server answered the commit), "F key ms" failed (refused, or never sent),
// "U key ms" unknown (sent on a link that broke before the answer came); ms is
// the wall clock, so the test can set it beside the servers' logs; the
// reasons of the failed ones go to OUTFILE.failed. A broken
// connection is opened anew through the connection string's host list.
//
//   ha_writer CONNECTION WRITER SECONDS OUTFILE
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/pghost.h"
#include "tests/integration/ha/ha_clock.h"

namespace {
volatile sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ha_writer CONNECTION WRITER SECONDS OUTFILE\n");
    return 2;
  }
  const std::string connection = argv[1];
  const long writer = std::strtol(argv[2], nullptr, 10);
  const auto seconds = std::chrono::seconds(std::strtol(argv[3], nullptr, 10));
  std::ofstream out(argv[4]);
  std::ofstream refusals(std::string(argv[4]) + ".failed");  // why each F failed
  ::signal(SIGTERM, stop);
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) {
    std::fprintf(stderr, "ha_writer: %s\n", error.c_str());
    return 1;
  }
  // A leader cut off by a partition never answers: without a read timeout a
  // writer would wait on it for as long as TCP keeps trying. The login may
  // take longer: through pggate it waits for pggate's own walk through the
  // host list, 2 s (connect_timeout) for each node that does not answer.
  runtime->setReadTimeout(std::chrono::seconds(3));
  runtime->setLoginTimeout(std::chrono::seconds(10));
  const auto start = std::chrono::steady_clock::now();
  pghost::Database db;
  long long next = writer * 100000000LL;
  while (!stopping && std::chrono::steady_clock::now() - start < seconds) {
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
    out << kind << ' ' << key << ' ' << hatest::wallMs() << '\n';
    out.flush();
    if (kind == 'F') {
      std::string text = e.text;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      for (char& c : text) c = c == '\n' ? ' ' : c;
      refusals << key << ' ' << e.sqlstate << ' ' << text << '\n' << std::flush;
    }
    // A node that is no longer the leader refuses writes (read-only, 25006):
    // the host list finds the one that leads now.
    if (!ok && (!e.connectionUsable || e.sqlstate == "25006")) db = pghost::Database();
    if (!ok && e.connectionUsable) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
