// The failover test's reader: how soon a read on a standby sees a commit.
// Each probe opens a read connection (the standby list with prefer-standby and
// load_balance_hosts=random), inserts a key of its own through the leader,
// and from the moment the insert is acknowledged asks the standby for the key
// until it is there (for at most 10 s). Writes "A|F|U key ms" for each insert
// to OUTFILE as ha_writer does, and to OUTFILE.reads one line per probe read:
// "S|P address micros" (S a standby, P a primary the list fell back to;
// micros -1 when the key was not seen within the limit).
//
//   ha_reader WRITE_CONNECTION READ_CONNECTION KEYBASE OUTFILE
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "host/pghost.h"
#include "tests/integration/ha/ha_clock.h"

namespace {
volatile sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

std::string firstValue(pghost::Database& db, const std::string& sql) {
  std::unique_ptr<pghost::RecordSet> rows = db.select(sql);
  if (!rows || !rows->next()) return "";
  std::optional<std::string_view> v = rows->rawValue(0);
  return v ? std::string(*v) : "";
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ha_reader WRITE_CONNECTION READ_CONNECTION KEYBASE OUTFILE\n");
    return 2;
  }
  const std::string writeConnection = argv[1], readConnection = argv[2];
  long long next = std::strtoll(argv[3], nullptr, 10);
  std::ofstream out(argv[4]);
  std::ofstream reads(std::string(argv[4]) + ".reads");
  ::signal(SIGTERM, stop);
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) {
    std::fprintf(stderr, "ha_reader: %s\n", error.c_str());
    return 1;
  }
  runtime->setReadTimeout(std::chrono::seconds(3));
  runtime->setLoginTimeout(std::chrono::seconds(3));
  auto open = [&](const std::string& connection) {
    pghost::Database db = runtime->newPostgreSQLDatabase(&error);
    if (!db || !db.configure(connection) || !db.connect()) return pghost::Database();
    return db;
  };
  pghost::Database writer;
  while (!stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!writer || writer.isClosed()) writer = open(writeConnection);
    pghost::Database reader = open(readConnection);
    if (!writer || !reader) continue;
    const std::string role = firstValue(reader, "select pg_is_in_recovery()");
    const std::string address = firstValue(reader, "select inet_server_addr()");
    if (role.empty() || address.empty()) continue;
    const long long key = ++next;
    const bool ok = writer.execute("insert into ha_keys values (" + std::to_string(key) + ")");
    const pghost::Error e = writer.error();
    out << (ok                 ? 'A'
            : e.outcomeUnknown ? 'U'
                               : 'F')
        << ' ' << key << ' ' << hatest::wallMs() << '\n';
    out.flush();
    if (!ok) {
      writer = pghost::Database();
      continue;
    }
    const auto acked = std::chrono::steady_clock::now();
    const std::string query = "select count(*) from ha_keys where k = " + std::to_string(key);
    long long micros = -1;
    while (std::chrono::steady_clock::now() - acked < std::chrono::seconds(10) && !stopping) {
      const std::string count = firstValue(reader, query);
      if (count.empty()) break;  // the standby went away: no figure for this probe
      if (count == "1") {
        micros = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - acked)
                     .count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (micros < 0 && (reader.isClosed() || stopping)) continue;
    reads << (role == "t" ? 'S' : 'P') << ' ' << address << ' ' << micros << '\n';
    reads.flush();
  }
  return 0;
}
