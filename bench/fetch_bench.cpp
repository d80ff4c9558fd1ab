// Fetch benchmark: 1,000,000 rows of 4 columns and 100,000 rows of 20 columns
// from the server, read by libpq directly (whole result and single-row mode)
// and through the plugin and pggate. Each client runs as a process of its own,
// several times; wait4 gives its CPU time and peak memory.
//
//   fetch_bench [--quick] [--runs N]
//
// Reads PGDEV_UPSTREAM, PGGATE_HOST, PGGATE_PORT, PGDEV_DATABASE and
// PGDEV_SUPERUSER (the export lines of scripts/devdb.sh start). The client
// programs are taken from the folder of this program.
#include <libpq-fe.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"

namespace {

using bench::format;
using bench::requireEnv;
using bench::runSql;

std::string programFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string p(path);
  return p.substr(0, p.rfind('/'));
}

struct Client {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> wall, cpu, rssMb;
};

struct Figures {
  bench::Spread wall, cpu, rss;
};

Figures figuresOf(const Client& c) {
  return {bench::spreadOf(c.wall), bench::spreadOf(c.cpu), bench::spreadOf(c.rssMb)};
}

void measureTable(const char* table, int64_t rows, int columns, int runs, const std::string& bin,
                  const std::string& upstream) {
  const std::string sql = format("select * from %s", table);
  const std::string gateHost = requireEnv("PGGATE_HOST"), gatePort = requireEnv("PGGATE_PORT");
  const std::string database = requireEnv("PGDEV_DATABASE"), user = requireEnv("PGDEV_SUPERUSER");
  std::vector<Client> clients = {
      {"libpq, whole result", {bin + "/fetch_libpq_client", upstream, "full", sql}, {}, {}, {}},
      {"libpq, single-row mode", {bin + "/fetch_libpq_client", upstream, "single", sql}, {}, {}, {}},
      {"plugin via pggate", {bin + "/fetch_plugin_client", gateHost, gatePort, database, user, sql},
       {}, {}, {}},
      // At the server's own port the plugin speaks protocol 3.0 (after the server refuses 1.0).
      {"plugin direct, protocol 3.0",
       {bin + "/fetch_plugin_client", gateHost, requireEnv("PGDEV_PORT"), database, user, sql},
       {}, {}, {}},
  };
  const std::string expected = format("rows %lld ", static_cast<long long>(rows));
  // One unmeasured pass warms the server's buffers; then the clients take turns.
  for (int run = -1; run < runs; ++run) {
    for (Client& c : clients) {
      bench::ChildRun r = bench::runChild(c.argv);
      if (!r.ok || r.output.compare(0, expected.size(), expected) != 0) {
        std::fprintf(stderr, "fetch_bench: %s failed (%s): %s\n", c.name.c_str(), r.failure.c_str(),
                     r.output.c_str());
        std::exit(1);
      }
      if (run < 0) continue;
      c.wall.push_back(r.wallSeconds);
      c.cpu.push_back(r.cpuSeconds);
      c.rssMb.push_back(r.maxRssKb / 1024.0);
    }
  }

  const Figures peer = figuresOf(clients[0]);
  bench::Table t({"client", "wall s", "client CPU s", "CPU ns/row", "peak RSS MB", "rows/s",
                  "wall / libpq", "CPU / libpq", "RSS / libpq"});
  for (const Client& c : clients) {
    Figures f = figuresOf(c);
    t.add({c.name, bench::spreadText(f.wall, "%.3f"), bench::spreadText(f.cpu, "%.3f"),
           format("%.0f", f.cpu.median * 1e9 / rows), bench::spreadText(f.rss, "%.0f"),
           format("%.0f", rows / f.wall.median), format("%.2f", f.wall.median / peer.wall.median),
           format("%.2f", f.cpu.median / peer.cpu.median),
           format("%.2f", f.rss.median / peer.rss.median)});
  }
  t.print(format("Fetch: %lld rows x %d columns (median of %d runs, min..max)",
                 static_cast<long long>(rows), columns, runs));
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  int runs = options.quick ? 3 : 5;
  for (size_t i = 0; i + 1 < options.rest.size(); ++i)
    if (options.rest[i] == "--runs") runs = std::atoi(options.rest[i + 1].c_str());
  const int64_t narrowRows = options.quick ? 100000 : 1000000;
  const int64_t wideRows = options.quick ? 10000 : 100000;

  const std::string upstream = requireEnv("PGDEV_UPSTREAM");
  PGconn* conn = PQconnectdb(upstream.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "fetch_bench: %s", PQerrorMessage(conn));
    return 1;
  }
  runSql(conn, "set client_min_messages = warning");   // no notices from "if exists"
  runSql(conn, format("drop table if exists %s, %s", bench::tables::narrow, bench::tables::wide));
  runSql(conn, bench::tables::createNarrow(narrowRows));
  runSql(conn, bench::tables::createWide(wideRows));
  runSql(conn, format("vacuum analyze %s", bench::tables::narrow));
  runSql(conn, format("vacuum analyze %s", bench::tables::wide));

  const std::string bin = programFolder();
  std::printf("Client processes measured with wait4 from fork to exit (start-up and connection "
              "included); ratios are of medians, against libpq's whole-result client.\n");
  measureTable(bench::tables::narrow, narrowRows, 4, runs, bin, upstream);
  measureTable(bench::tables::wide, wideRows, bench::tables::wideColumns, runs, bin, upstream);

  runSql(conn, format("drop table %s, %s", bench::tables::narrow, bench::tables::wide));
  PQfinish(conn);
  return 0;
}
