// Walking a large result as it arrives: 5,000,000 rows of 4 columns read by
// libpq's single-row mode and by Database::stream (on the direct path from
// the protocol's rows, through pggate by DECLARE and FETCH batches), each
// client a process of its own measured with wait4: client CPU and peak
// memory beside libpq's.
//
//   stream_bench [--quick] [--runs N]
//
// Reads the export lines of scripts/devdb.sh start, as fetch_bench does.
#include <libpq-fe.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"

namespace {

using bench::format;
using bench::requireEnv;
using bench::runSql;

constexpr const char* table = "bench_stream4";

// The client programs are looked up beside this executable, through /proc/self/exe, so the bench
// can be started from whatever working directory.
std::string programFolder() {
  char path[PATH_MAX];
  // readlink stores no terminating zero and returns the length, so one byte of the buffer is held
  // back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string p(path);
  return p.substr(0, p.rfind('/'));
}

std::string loadAverage() {
  double one = 0, five = 0, fifteen = 0;
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "unknown";
  const int read = std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(f);
  return read == 3 ? format("%.1f %.1f %.1f", one, five, fifteen) : "unknown";
}

// One line of the result table: the command to run and one sample per counted run in each vector.
// The warm-up pass adds none.
struct Client {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> wall, cpu, rssMb;
};

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  int runs = options.quick ? 2 : 3;
  // Written as i + 1 < size because size() - 1 would wrap round on an empty list. The bound also
  // guarantees that a value follows --runs.
  for (size_t i = 0; i + 1 < options.rest.size(); ++i)
    if (options.rest[i] == "--runs") runs = std::atoi(options.rest[i + 1].c_str());
  const int64_t rows = options.quick ? 500000 : 5000000;

  const std::string upstream = requireEnv("PGDEV_UPSTREAM");
  PGconn* conn = PQconnectdb(upstream.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "stream_bench: %s", PQerrorMessage(conn));
    return 1;
  }
  runSql(conn, "set client_min_messages = warning");
  runSql(conn, format("drop table if exists %s", table));
  // The %% reaches the server as a single %. Row 1 is 'name 1', 0.5, 2000-01-02, and born repeats
  // every 9000 rows, so row 9000 is back at 2000-01-01.
  runSql(conn, format("create table %s as select g as id, 'name ' || g as name, g * 0.5 as score, "
                      "date '2000-01-01' + (g %% 9000) as born from generate_series(1, %lld) g",
                      table, static_cast<long long>(rows)));
  // Run before any client starts, so that the first reader isn't charged for setting hint bits on
  // freshly written rows.
  runSql(conn, format("vacuum analyze %s", table));

  const std::string bin = programFolder();
  const std::string sql = format("select * from %s", table);
  const std::string host = requireEnv("PGGATE_HOST"), database = requireEnv("PGDEV_DATABASE");
  const std::string user = requireEnv("PGDEV_SUPERUSER");
  const std::string direct = requireEnv("PGDEV_PORT"), gate = requireEnv("PGGATE_PORT");
  const std::string plugin = bin + "/fetch_plugin_client";
  // libpq has to stay first, because clients[0] is the divisor of both ratio columns. The raw
  // walks differ only in the port they are given, direct or gate.
  std::vector<Client> clients = {
      {"libpq, single-row mode", {bin + "/fetch_libpq_client", upstream, "single", sql}, {}, {}, {}},
      {"walk direct, raw values", {plugin, host, direct, database, user, sql, "walk"}, {}, {}, {}},
      {"walk direct, typed values", {plugin, host, direct, database, user, sql, "walk-typed"},
       {}, {}, {}},
      {"walk via pggate (FETCH 1000), raw values", {plugin, host, gate, database, user, sql, "walk"},
       {}, {}, {}},
  };
  // The trailing space makes the count exact: without it "rows 500000" would also match the start
  // of "rows 5000000".
  const std::string expected = format("rows %lld ", static_cast<long long>(rows));
  // Starts at -1, so there are runs + 1 passes. The clients take turns within each pass, which
  // spreads a change in machine load over them all.
  for (int run = -1; run < runs; ++run) {
    for (Client& c : clients) {
      bench::ChildRun r = bench::runChild(c.argv);
      // Only the start of the output is compared, so a client may print more after its row count.
      // A short result stops the bench instead of passing as a fast one.
      if (!r.ok || r.output.compare(0, expected.size(), expected) != 0) {
        std::fprintf(stderr, "stream_bench: %s failed (%s): %s\n", c.name.c_str(),
                     r.failure.c_str(), r.output.c_str());
        return 1;
      }
      if (run < 0) continue;  // one pass warms the server's buffers
      c.wall.push_back(r.wallSeconds);
      c.cpu.push_back(r.cpuSeconds);
      c.rssMb.push_back(r.maxRssKb / 1024.0);
    }
  }
  const bench::Spread peerCpu = bench::spreadOf(clients[0].cpu);
  const bench::Spread peerRss = bench::spreadOf(clients[0].rssMb);
  bench::Table t({"client", "wall s", "client CPU s", "peak RSS MB", "CPU / libpq", "RSS / libpq"});
  // Ratios are taken between medians, so libpq's own row shows 1.00 in both.
  for (const Client& c : clients) {
    const bench::Spread wall = bench::spreadOf(c.wall), cpu = bench::spreadOf(c.cpu);
    const bench::Spread rss = bench::spreadOf(c.rssMb);
    t.add({c.name, bench::spreadText(wall, "%.2f"), bench::spreadText(cpu, "%.2f"),
           bench::spreadText(rss, "%.1f"), format("%.2f", cpu.median / peerCpu.median),
           format("%.2f", rss.median / peerRss.median)});
  }
  t.print(format("Walking %lld rows x 4 columns as they arrive (median of %d runs, min..max; "
                 "load average %s)",
                 static_cast<long long>(rows), runs, loadAverage().c_str()));
  // The targets are only printed for the reader; the exit status doesn't depend on them.
  std::printf("Targets: the walk's peak <= 32 MB, its client CPU <= 1.0 x libpq's single-row "
              "mode.\n");
  runSql(conn, format("drop table %s", table));
  PQfinish(conn);
  return 0;
}
