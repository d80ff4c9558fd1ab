// Throughput of many clients: 1, 8 and 64 clients, each on its own thread and
// connection, doing one-row selects by primary key for a fixed time, through
// pggate (protocol 1.0 as the plugin speaks it: the select and its empty query
// in one write) beside libpq straight to the server; selects per second and
// the ratio, median of the runs, the two taken in turn.
//
//   throughput_bench [--quick]
//
// --quick: 2 s per measurement, 2 runs (else 10 s, 3 runs). Reads the export
// lines of scripts/devdb.sh start from the environment.
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"
#include "tests/integration/fixture/raw_client.h"
#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using bench::die;
using bench::format;
using bench::requireEnv;
using bench::runSql;

constexpr int tableRows = 1000;

std::string selectOf(long i) {
  return format("select id, v from bench_many where id = %ld", i % tableRows + 1);
}

// One client's loop: runs selects until `stop`, answers how many.
using ClientLoop = std::function<long(const std::atomic<bool>& stop, int client)>;

// What one measurement saw: selects per second and, when a pggate was
// watched, its CPU microseconds and its threads' sleeps per select.
struct Figures {
  double perSecond = 0, gateCpu = 0, gateSleeps = 0;
};

// Runs `clients` loops at once for `seconds`, watching pggate `gate` (0: none).
Figures measure(int clients, double seconds, const ClientLoop& loop, pid_t gate = 0) {
  std::atomic<bool> stop{false};
  std::vector<long> counts(static_cast<size_t>(clients), 0);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] { counts[static_cast<size_t>(c)] = loop(stop, c); });
  }
  const double start = bench::nowSeconds();
  const double cpuBefore = gate != 0 ? bench::processCpuSeconds(gate) : 0;
  const bench::Switches switchesBefore = bench::processSwitches(gate);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpuAfter = gate != 0 ? bench::processCpuSeconds(gate) : 0;
  const bench::Switches switchesAfter = bench::processSwitches(gate);
  stop = true;
  for (std::thread& t : threads) t.join();
  const double elapsed = bench::nowSeconds() - start;
  long total = 0;
  for (long n : counts) total += n;
  Figures f;
  f.perSecond = static_cast<double>(total) / elapsed;
  if (gate != 0 && total > 0) {
    f.gateCpu = (cpuAfter - cpuBefore) / static_cast<double>(total) * 1e6;
    f.gateSleeps = static_cast<double>(switchesAfter.voluntary - switchesBefore.voluntary) /
                   static_cast<double>(total);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  const double seconds = options.quick ? 2 : 10;
  const int runs = options.quick ? 2 : 3;
  const std::string upstream = requireEnv("PGDEV_UPSTREAM");
  const std::string host = requireEnv("PGGATE_HOST");
  const int port = std::atoi(requireEnv("PGGATE_PORT").c_str());
  const std::string database = requireEnv("PGDEV_DATABASE"), user = requireEnv("PGDEV_SUPERUSER");

  PGconn* setup = PQconnectdb(upstream.c_str());
  if (PQstatus(setup) != CONNECTION_OK) die(PQerrorMessage(setup));
  runSql(setup, "set client_min_messages = warning");
  runSql(setup, "drop table if exists bench_many");
  runSql(setup, "create table bench_many (id int4 primary key, v text)");
  runSql(setup, format("insert into bench_many select i, 'value ' || i from generate_series(1, %d) i",
                       tableRows));
  runSql(setup, "vacuum analyze bench_many");

  // The gateway scripts/devdb.sh starts (upstream over TCP), and a second one
  // that reaches the server over its local socket, as one beside the server
  // would, with its clients on a Unix-domain socket of its own.
  pid_t plainPid = 0;
  std::ifstream(requireEnv("PGDEV_DIR") + "/pggate.pid") >> plainPid;
  if (plainPid <= 0) die("no pid in $PGDEV_DIR/pggate.pid");
  // It also takes clients on a Unix-domain socket of its own (--socket-dir).
  char socketFolder[] = "/tmp/pgbench-many-XXXXXX";
  if (mkdtemp(socketFolder) == nullptr) die("mkdtemp failed");
  reltest::PrivateGateway localGate;
  std::string error;
  if (!localGate.start(requireEnv("PGGATE_BIN"),
                       format("host=%s port=%s", requireEnv("PGDEV_SOCKET").c_str(),
                              requireEnv("PGDEV_PORT").c_str()),
                       {"--socket-dir", socketFolder}, &error))
    die(error);
  struct Gate {
    int port;
    pid_t pid;
    std::string socketPath;  // "": the client connects over TCP
  };
  // (Its TCP port is left out: 64 clients on each of three gateways and on
  // libpq would pass the private server's 200 connections.)
  const std::vector<Gate> gates = {
      {port, plainPid, ""},
      {localGate.port(), localGate.pid(),
       format("%s/.s.PGSQL.%d", socketFolder, localGate.port())}};

  const std::vector<int> counts = {1, 8, 64};
  bench::Table t({"clients", "libpq direct, selects/s", "through pggate, selects/s",
                  "pggate / libpq", "pggate CPU us, sleeps per select",
                  "both hops over local sockets, selects/s", "/ libpq",
                  "its CPU us, sleeps per select"});
  for (int clients : counts) {
    // The connections are made before the clock starts and kept for every run.
    std::vector<PGconn*> pq;
    std::vector<std::vector<std::unique_ptr<pgtest::RawClient>>> raw(gates.size());
    for (int c = 0; c < clients; ++c) {
      pq.push_back(PQconnectdb(upstream.c_str()));
      if (PQstatus(pq.back()) != CONNECTION_OK) die(PQerrorMessage(pq.back()));
      for (size_t g = 0; g < gates.size(); ++g) {
        raw[g].push_back(std::make_unique<pgtest::RawClient>());
        pgtest::RawClient& client = *raw[g].back();
        const bool connected = gates[g].socketPath.empty()
                                   ? client.connect(host, gates[g].port)
                                   : client.connectLocal(gates[g].socketPath);
        if (!connected || !client.login(database, user))
          die("pggate: " + raw[g].back()->error());
      }
    }
    const ClientLoop libpq = [&](const std::atomic<bool>& stop, int c) {
      long n = 0;
      for (; !stop; ++n) {
        PGresult* r = PQexec(pq[static_cast<size_t>(c)], selectOf(n + c * 7).c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) die(PQresultErrorMessage(r));
        PQclear(r);
      }
      return n;
    };
    auto gateLoop = [&](size_t g) -> ClientLoop {
      return [&, g](const std::atomic<bool>& stop, int c) {
        pgtest::RawClient& client = *raw[g][static_cast<size_t>(c)];
        long n = 0;
        for (; !stop; ++n) {
          std::string both = "Q" + selectOf(n + c * 7);
          both.append("\0Q \0", 4);
          if (!client.sendBytes(both)) die("pggate: " + client.error());
          pgtest::RawMessage m;
          std::string types;
          while (types.empty() || types.back() != 'I') {
            if (!client.readMessage(m)) die("pggate: " + client.error());
            types += m.type;
          }
          if (types != "PTDCI") die("pggate: reply " + types);
        }
        return n;
      };
    };
    // Column 0 is libpq direct, then one per gateway; the order turns each run.
    const size_t columns = 1 + gates.size();
    std::vector<std::vector<Figures>> seen(columns);
    for (int run = 0; run < runs; ++run) {
      for (size_t k = 0; k < columns; ++k) {
        const size_t col = (k + static_cast<size_t>(run)) % columns;
        if (col == 0) seen[col].push_back(measure(clients, seconds, libpq));
        else
          seen[col].push_back(
              measure(clients, seconds, gateLoop(col - 1), gates[col - 1].pid));
      }
    }
    auto spread = [&](size_t col, double Figures::*what) {
      std::vector<double> v;
      for (const Figures& f : seen[col]) v.push_back(f.*what);
      return bench::spreadOf(v);
    };
    const double d = spread(0, &Figures::perSecond).median;
    std::vector<std::string> row = {std::to_string(clients),
                                    bench::spreadText(spread(0, &Figures::perSecond), "%.0f")};
    for (size_t col = 1; col < columns; ++col) {
      row.push_back(bench::spreadText(spread(col, &Figures::perSecond), "%.0f"));
      row.push_back(format("%.2f", spread(col, &Figures::perSecond).median / d));
      row.push_back(format("%.1f, %.2f", spread(col, &Figures::gateCpu).median,
                           spread(col, &Figures::gateSleeps).median));
    }
    t.add(row);
    for (PGconn* c : pq) PQfinish(c);
  }
  t.print(format("Throughput: clients doing one-row selects for %.0f s each, through pggate beside "
                 "libpq straight to the server (median of %d runs, min..max, the order turned "
                 "each run; %u CPUs, load average %s at the end)",
                 seconds, runs, std::thread::hardware_concurrency(), bench::loadAverage().c_str()));
  std::printf("\nEach pggate client sends its select and the empty query in one write, as the\n"
              "plugin does; the server runs the same selects either way. pggate's CPU is its\n"
              "whole process's over the measurement; a sleep is a voluntary context switch\n"
              "of one of its threads, each paid for with a wakeup.\n");
  localGate.stop();  // which removes its socket file
  rmdir(socketFolder);
  runSql(setup, "drop table bench_many");
  PQfinish(setup);
  return 0;
}
