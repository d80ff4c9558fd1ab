// Many clients at once through one pggate and pgbouncer in transaction mode
// with 20 server connections: every answer checked by its program, the rows
// counted in the database, the server connections counted, and pggate's
// memory per idle client and a one-row select's time printed beside their
// figures for one client. bench/scale_bench runs the same with 2,000 clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/integration/fixture/devdb_env.h"
#include "tests/integration/reliability/reliability_fixture.h"
#include "tests/integration/scale/scale_fixture.h"

namespace {

// Runs one test in which a timing client and a fleet of worker processes share one gateway and one
// pooler. A direct server connection makes the role and table first, since the workers need both,
// and later reads the results without passing through the processes under test. Memory and select
// time are taken twice, before the fleet starts and while it waits connected, and only then are
// the workers released to write. At the end the clients close before the gateway, and the gateway
// before the pooler.
constexpr int kServerConnections = 20;
#ifdef SCALE_SANITIZED
constexpr int kWorkers = 4;
constexpr int kConnectionsEach = 25;
#else
constexpr int kWorkers = 8;
constexpr int kConnectionsEach = 50;
#endif
// 100 clients in the sanitized build (4 x 25), 400 otherwise (8 x 50); with 3 rounds each, 300 or
// 1,200 rows are expected.
constexpr int kClients = kWorkers * kConnectionsEach;
constexpr int kRounds = 3;
constexpr int kTimedSelects = 200;

// Median microseconds of one-row selects through the plugin.
double medianSelectMicros(pghost::Database& db, const std::string& table) {
  std::vector<double> samples;
  for (int i = 0; i < kTimedSelects; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto rs = db.select("select count(*) from " + table + " where worker = -1");
    // The fleet numbers its workers from 0, so the right count is 0. A failed select or another
    // answer gives -1, which the callers' check for a positive time catches.
    if (rs == nullptr || !rs->next() || rs->value(0).toString() != "0") return -1;
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  // With 200 samples this is index 100, the upper of the two middle values; a few slow selects
  // hardly move it.
  return samples[samples.size() / 2];
}

TEST(ManyClients, HundredsOfProgramsThroughOneGatewayAndTwentyServerConnections) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  reltest::PqConn direct = reltest::connectDirect(env.upstream, &error);
  ASSERT_NE(direct, nullptr) << error;
  const std::string role = reltest::uniqueName("many_clients");
  const std::string table = reltest::uniqueName("many_rows");
  ASSERT_TRUE(scaletest::createPooledRole(direct.get(), role, &error)) << error;
  ASSERT_TRUE(reltest::pq(direct.get(), scaletest::fleetTableSql(table)).ok);
  ASSERT_TRUE(reltest::pq(direct.get(), "grant all on " + table + " to " + role).ok);

  scaletest::Pgbouncer bouncer;
  // The timing client comes on top of the fleet, so both limits leave room: for 400 fleet clients,
  // 450 here and 410 at the gateway.
  ASSERT_TRUE(bouncer.start(env.upstreamPort, scaletest::Pgbouncer::Mode::Transaction,
                            kServerConnections, kClients + 50, {role}, &error))
      << error;
  reltest::PrivateGateway gate;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(bouncer.port()),
                         {"--max-clients", std::to_string(kClients + 10)}, &error))
      << error;

  pghost::Database timed = reltest::connectPlugin("127.0.0.1", gate.port(), env.database, role, &error);
  ASSERT_TRUE(timed) << error;
  const double aloneMicros = medianSelectMicros(timed, table);
  ASSERT_GT(aloneMicros, 0) << timed.errorMessage();
  // Read after the timed selects, so what the gateway allocated for this first client is not
  // charged to the idle ones.
  const long rssAloneKb = scaletest::residentKb(gate.pid());

  scaletest::WorkerFleet fleet;
  ASSERT_TRUE(fleet.start(SCALE_WORKER_BIN, {"127.0.0.1", gate.port(), env.database, role, table},
                          kWorkers, kConnectionsEach, kRounds, &error))
      << error;
  ASSERT_TRUE(fleet.awaitConnected(60, &error)) << error;
  const long rssIdleKb = scaletest::residentKb(gate.pid());
  const long threads = scaletest::threadCount(gate.pid());
  // The same connection and query as before, so the ratio printed below shows the effect of the
  // idle clients.
  const double crowdedMicros = medianSelectMicros(timed, table);
  ASSERT_GT(crowdedMicros, 0) << timed.errorMessage();

  fleet.go();
  EXPECT_EQ(fleet.finish(), "");
  // The third count rebuilds each value from the row's own key: worker 2, connection 7, round 1
  // must hold "w2 c7 r1 it's". A value stored under another client's key would lower it.
  reltest::PqOutcome counts = reltest::pq(direct.get(),
      "select count(*), count(distinct (worker, conn)), count(*) filter (where val = 'w' || worker ||"
      " ' c' || conn || ' r' || round || ' it''s') from " + table);
  ASSERT_TRUE(counts.ok) << counts.error;
  EXPECT_EQ(counts.rows[0][0], std::to_string(kClients * kRounds));
  EXPECT_EQ(counts.rows[0][1], std::to_string(kClients));
  EXPECT_EQ(counts.rows[0][2], std::to_string(kClients * kRounds));
  // The pooler kept to its 20 server connections for all those clients.
  reltest::PqOutcome servers = reltest::pq(direct.get(),
      "select count(*) from pg_stat_activity where usename = '" + role + "'");
  ASSERT_TRUE(servers.ok);
  EXPECT_LE(std::atol(servers.rows[0][0]->c_str()), kServerConnections);

  std::printf("%d clients held (%ld pggate threads); pggate RSS %ld kB with one client, %ld kB with "
              "%d more idle: %.1f kB per idle client (bench/scale_bench bound: 64)\n",
              kClients + 1, threads, rssAloneKb, rssIdleKb, kClients,
              static_cast<double>(rssIdleKb - rssAloneKb) / kClients);
  std::printf("one-row select: %.0f us alone, %.0f us beside %d idle clients: %.2f times "
              "(bench/scale_bench bound: 1.3)\n",
              aloneMicros, crowdedMicros, kClients, crowdedMicros / aloneMicros);
  timed.close();
  EXPECT_EQ(gate.stop(), 0);
  bouncer.stop();
  // The table goes first: PostgreSQL refuses to drop a role that still holds privileges on a
  // table.
  reltest::pq(direct.get(), "drop table if exists " + table);
  reltest::pq(direct.get(), "drop role if exists " + role);
}

}  // namespace
