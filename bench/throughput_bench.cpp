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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"
#include "tests/integration/fixture/raw_client.h"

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

// Runs `clients` loops at once for `seconds`; answers selects per second.
double measure(int clients, double seconds, const ClientLoop& loop) {
  std::atomic<bool> stop{false};
  std::vector<long> counts(static_cast<size_t>(clients), 0);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] { counts[static_cast<size_t>(c)] = loop(stop, c); });
  }
  const double start = bench::nowSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  const double elapsed = bench::nowSeconds() - start;
  long total = 0;
  for (long n : counts) total += n;
  return static_cast<double>(total) / elapsed;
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

  const std::vector<int> counts = {1, 8, 64};
  bench::Table t({"clients", "libpq direct, selects/s", "through pggate, selects/s",
                  "pggate / libpq"});
  for (int clients : counts) {
    // The connections are made before the clock starts and kept for every run.
    std::vector<PGconn*> pq;
    std::vector<std::unique_ptr<pgtest::RawClient>> raw;
    for (int c = 0; c < clients; ++c) {
      pq.push_back(PQconnectdb(upstream.c_str()));
      if (PQstatus(pq.back()) != CONNECTION_OK) die(PQerrorMessage(pq.back()));
      raw.push_back(std::make_unique<pgtest::RawClient>());
      if (!raw.back()->connect(host, port) || !raw.back()->login(database, user))
        die("pggate: " + raw.back()->error());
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
    const ClientLoop gate = [&](const std::atomic<bool>& stop, int c) {
      pgtest::RawClient& client = *raw[static_cast<size_t>(c)];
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
    std::vector<double> direct, through;
    for (int run = 0; run < runs; ++run) {
      direct.push_back(measure(clients, seconds, libpq));
      through.push_back(measure(clients, seconds, gate));
    }
    const double d = bench::spreadOf(direct).median, g = bench::spreadOf(through).median;
    t.add({std::to_string(clients), bench::spreadText(bench::spreadOf(direct), "%.0f"),
           bench::spreadText(bench::spreadOf(through), "%.0f"), format("%.2f", g / d)});
    for (PGconn* c : pq) PQfinish(c);
  }
  t.print(format("Throughput: clients doing one-row selects for %.0f s each, through pggate beside "
                 "libpq straight to the server (median of %d runs, min..max; %u CPUs)",
                 seconds, runs, std::thread::hardware_concurrency()));
  std::printf("\nEach pggate client sends its select and the empty query in one write, as the\n"
              "plugin does; the server runs the same selects either way.\n");
  runSql(setup, "drop table bench_many");
  PQfinish(setup);
  return 0;
}
