// Many clients through one pggate and pgbouncer: 2,000 plugin connections at
// once (8 host programs of 250), pgbouncer in transaction mode with 20 server
// connections. Prints pggate's memory per idle client, and a one-row select's
// time through that crowded pair against its time through a second pggate and
// pgbouncer that serve it alone, the selects taken in turn on both so that the
// machine's slow spells fall on both alike; each figure beside its bound. Then
// runs rounds of checked inserts and selects on every connection and counts
// the rows in the database.
//
//   scale_bench [--quick] [--clients N]
//
// --quick: 400 clients. Reads the export lines of scripts/devdb.sh start from
// the environment; SCALE_WORKER_BIN names the worker program (bench/run.sh sets it).
#include <libpq-fe.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"
#include "tests/integration/reliability/reliability_fixture.h"
#include "tests/integration/scale/scale_fixture.h"

namespace {

using bench::die;
using bench::format;
using bench::requireEnv;
using bench::runSql;

constexpr int kServerConnections = 20;
constexpr int kWorkers = 8;
constexpr int kRounds = 5;
constexpr double kMemoryBoundKb = 64;
constexpr double kLatencyBound = 1.3;

// One checked one-row select; answers its time in microseconds.
double timeSelect(pghost::Database& db, const std::string& table, int i) {
  const double start = bench::nowSeconds();
  auto rs = db.select(format("select val from %s where worker = -1 and conn = %d", table.c_str(), i % 100));
  if (rs == nullptr || !rs->next() || rs->value(0).toString() != format("probe %d", i % 100)) {
    die("the timed select answered wrongly: " + db.errorMessage());
  }
  return (bench::nowSeconds() - start) * 1e6;
}

// Selects on the two connections in turn; answers the spreads of each.
std::pair<bench::Spread, bench::Spread> timeInTurn(pghost::Database& a, pghost::Database& b,
                                                   const std::string& table, int count) {
  std::vector<double> first, second;
  for (int i = 0; i < count; ++i) {
    first.push_back(timeSelect(a, table, i));
    second.push_back(timeSelect(b, table, i));
  }
  return {bench::spreadOf(first), bench::spreadOf(second)};
}

void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  int clients = options.quick ? 400 : 2000;
  for (size_t i = 0; i + 1 < options.rest.size(); ++i)
    if (options.rest[i] == "--clients") clients = std::atoi(options.rest[i + 1].c_str());
  if (clients < kWorkers || clients % kWorkers != 0) die("--clients wants a multiple of 8");
  const int selects = options.quick ? 1000 : 3000;
  // pgbouncer inherits this process's limit, and needs a descriptor per client.
  raiseDescriptorLimit();

  const std::string workerBin = requireEnv("SCALE_WORKER_BIN");
  const std::string gatewayBin = requireEnv("PGGATE_BIN");
  const std::string database = requireEnv("PGDEV_DATABASE");
  const int serverPort = std::atoi(requireEnv("PGDEV_PORT").c_str());
  PGconn* pq = PQconnectdb(requireEnv("PGDEV_UPSTREAM").c_str());
  if (PQstatus(pq) != CONNECTION_OK) die(PQerrorMessage(pq));
  runSql(pq, "set client_min_messages = warning");
  const std::string role = "bench_scale", table = "bench_scale_rows";
  std::string error;
  if (!scaletest::createPooledRole(pq, role, &error)) die(error);
  runSql(pq, scaletest::fleetTableSql(table));
  runSql(pq, "insert into " + table + " select -1, i, 0, 'probe ' || i from generate_series(0, 99) i");
  runSql(pq, "grant all on " + table + " to " + role);
  runSql(pq, "vacuum analyze " + table);

  scaletest::Pgbouncer bouncer;
  if (!bouncer.start(serverPort, scaletest::Pgbouncer::Mode::Transaction, kServerConnections,
                     clients + 100, {role}, &error)) {
    die(error);
  }
  reltest::PrivateGateway gate;
  if (!gate.start(gatewayBin, "host=127.0.0.1 port=" + std::to_string(bouncer.port()),
                  {"--max-clients", std::to_string(clients + 50)}, &error)) {
    die(error);
  }
  // The pair that serves one client only, set up alike.
  scaletest::Pgbouncer quietBouncer;
  reltest::PrivateGateway quietGate;
  if (!quietBouncer.start(serverPort, scaletest::Pgbouncer::Mode::Transaction, kServerConnections,
                          100, {role}, &error) ||
      !quietGate.start(gatewayBin, "host=127.0.0.1 port=" + std::to_string(quietBouncer.port()),
                       {"--max-clients", "10"}, &error)) {
    die(error);
  }

  pghost::Database timed = bench::connectPlugin("127.0.0.1", gate.port(), database, role);
  pghost::Database quiet = bench::connectPlugin("127.0.0.1", quietGate.port(), database, role);
  timeInTurn(timed, quiet, table, 200);   // warm the paths up
  const auto [before, quietBefore] = timeInTurn(timed, quiet, table, selects);
  const long rssAloneKb = scaletest::residentKb(gate.pid());
  const long bouncerAloneKb = scaletest::residentKb(bouncer.pid());

  scaletest::WorkerFleet fleet;
  const double connectStart = bench::nowSeconds();
  if (!fleet.start(workerBin, {"127.0.0.1", gate.port(), database, role, table}, kWorkers,
                   clients / kWorkers, kRounds, &error) ||
      !fleet.awaitConnected(300, &error)) {
    die(error);
  }
  const double connectSeconds = bench::nowSeconds() - connectStart;
  const long rssIdleKb = scaletest::residentKb(gate.pid());
  const long bouncerIdleKb = scaletest::residentKb(bouncer.pid());
  const long threads = scaletest::threadCount(gate.pid());
  const auto [crowded, alone] = timeInTurn(timed, quiet, table, selects);

  const double loadStart = bench::nowSeconds();
  fleet.go();
  const std::string failures = fleet.finish();
  const double loadSeconds = bench::nowSeconds() - loadStart;
  if (!failures.empty()) die("wrong answers:\n" + failures);
  const long peakKb = scaletest::peakResidentKb(gate.pid());

  PGresult* r = PQexec(pq, ("select count(*), count(distinct (worker, conn)) from " + table +
                            " where worker >= 0").c_str());
  if (PQresultStatus(r) != PGRES_TUPLES_OK) die(PQerrorMessage(pq));
  const long rows = std::atol(PQgetvalue(r, 0, 0)), distinct = std::atol(PQgetvalue(r, 0, 1));
  PQclear(r);
  if (rows != static_cast<long>(clients) * kRounds || distinct != clients) {
    die(format("the database holds %ld rows of %ld connections, not %d of %d", rows, distinct,
               clients * kRounds, clients));
  }
  timed.close();
  quiet.close();
  gate.stop();
  quietGate.stop();
  bouncer.stop();
  quietBouncer.stop();
  runSql(pq, "drop table " + table);
  runSql(pq, "drop role " + role);
  PQfinish(pq);

  const double perClientKb = static_cast<double>(rssIdleKb - rssAloneKb) / clients;
  bench::Table table_({"Figure", "Measured", "Bound"});
  table_.add({"clients held at once (pggate threads)", format("%d (%ld)", clients + 1, threads), ""});
  table_.add({"time to connect them all", format("%.2f s", connectSeconds), ""});
  table_.add({"pggate RSS, 1 client / all idle", format("%ld / %ld kB", rssAloneKb, rssIdleKb), ""});
  table_.add({"pggate memory per idle client", format("%.1f kB", perClientKb),
              format("<= %.0f kB: %s", kMemoryBoundKb, perClientKb <= kMemoryBoundKb ? "holds" : "missed")});
  table_.add({"pgbouncer RSS, 1 client / all idle", format("%ld / %ld kB", bouncerAloneKb, bouncerIdleKb), ""});
  const double ratio = crowded.median / alone.median;
  table_.add({"one-row select, both pairs with one client", bench::spreadText(before, "%.0f") + " / " +
                  bench::spreadText(quietBefore, "%.0f") + " us",
              format("(%.2f x: the pairs alike)", before.median / quietBefore.median)});
  table_.add({"one-row select beside the idle clients", bench::spreadText(crowded, "%.0f") + " us", ""});
  table_.add({"... in turn through the pair serving it alone", bench::spreadText(alone, "%.0f") + " us",
              format("<= %.1f x: %.2f x, %s", kLatencyBound, ratio,
                     ratio <= kLatencyBound ? "holds" : "missed")});
  table_.add({format("%d checked inserts + selects on every connection", kRounds),
              format("%.2f s, %.0f queries/s", loadSeconds, 2.0 * clients * kRounds / loadSeconds), ""});
  table_.add({"pggate peak RSS after the load", format("%ld kB", peakKb), ""});
  table_.add({"rows in the database", format("%ld of %ld connections", rows, distinct), "every one"});
  table_.print(format("%d plugin connections through one pggate and pgbouncer (transaction mode, "
                      "%d server connections)",
                      clients, kServerConnections));
  return 0;
}
