// pggate in front of pgbouncer, in session and in transaction pooling mode,
// in front of the test server: many host programs with answers checked and
// rows counted in the database, transactions kept whole, and a role whose
// session settings the pooler cannot hold refused with a text saying why.
#include <gtest/gtest.h>

#include "tests/integration/fixture/devdb_env.h"
#include "tests/integration/reliability/reliability_fixture.h"
#include "tests/integration/scale/scale_fixture.h"

namespace {

using scaletest::Pgbouncer;

constexpr int kWorkers = 4;
constexpr int kConnectionsEach = 6;
constexpr int kRounds = 5;
constexpr int kClients = kWorkers * kConnectionsEach;

// Session pooling gives each client a server connection for as long as it
// stays, so it needs one per client; transaction pooling shares a few.
struct ModeCase {
  Pgbouncer::Mode mode;
  const char* name;
  int serverConnections;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class Pooling : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env_, error)) << error;
    direct_ = reltest::connectDirect(env_.upstream, &error);
    ASSERT_NE(direct_, nullptr) << error;
    role_ = reltest::uniqueName(std::string("pooled_") + GetParam().name);
    table_ = reltest::uniqueName(std::string("pooled_rows_") + GetParam().name);
    ASSERT_TRUE(scaletest::createPooledRole(direct_.get(), role_, &error)) << error;
    ASSERT_TRUE(reltest::pq(direct_.get(), scaletest::fleetTableSql(table_)).ok);
    ASSERT_TRUE(reltest::pq(direct_.get(), "grant all on " + table_ + " to " + role_).ok);
    ASSERT_TRUE(bouncer_.start(env_.upstreamPort, GetParam().mode, GetParam().serverConnections, 200,
                               {role_, env_.superuser}, &error))
        << error;
    ASSERT_TRUE(gate_.start(env_.gatewayBin, "host=127.0.0.1 port=" + std::to_string(bouncer_.port()),
                            {"--max-clients", "100"}, &error))
        << error;
  }
  void TearDown() override {
    // A sanitizer finding in the gateway shows in its exit status.
    EXPECT_EQ(gate_.stop(), 0);
    bouncer_.stop();
    if (direct_) {
      reltest::pq(direct_.get(), "drop table if exists " + table_);
      reltest::pq(direct_.get(), "drop role if exists " + role_);
    }
  }

  pgtest::DevDbEnv env_;
  reltest::PqConn direct_;
  std::string role_, table_;
  Pgbouncer bouncer_;
  reltest::PrivateGateway gate_;
};

TEST_P(Pooling, ManyProgramsThroughFewServerConnectionsLoseNothing) {
  std::string error;
  scaletest::WorkerFleet fleet;
  ASSERT_TRUE(fleet.start(SCALE_WORKER_BIN, {"127.0.0.1", gate_.port(), env_.database, role_, table_},
                          kWorkers, kConnectionsEach, kRounds, &error))
      << error;
  ASSERT_TRUE(fleet.awaitConnected(60, &error)) << error;
  fleet.go();
  EXPECT_EQ(fleet.finish(), "");
  reltest::PqOutcome counts = reltest::pq(direct_.get(),
      "select count(*), count(distinct (worker, conn)), count(*) filter (where val = 'w' || worker ||"
      " ' c' || conn || ' r' || round || ' it''s') from " + table_);
  ASSERT_TRUE(counts.ok) << counts.error;
  const std::string rows = std::to_string(kClients * kRounds);
  EXPECT_EQ(counts.rows[0][0], rows);
  EXPECT_EQ(counts.rows[0][1], std::to_string(kClients));
  EXPECT_EQ(counts.rows[0][2], rows);
}

TEST_P(Pooling, SessionsUpToThePoolSizeWorkAndTransactionsStayWhole) {
  std::string error;
  std::vector<pghost::Database> dbs;
  for (int i = 0; i < 3; ++i) {
    dbs.push_back(reltest::connectPlugin("127.0.0.1", gate_.port(), env_.database, role_, &error));
    ASSERT_TRUE(dbs.back()) << error;
  }
  // Two transactions at once on two clients; each sees its own row only, and
  // the one rolled back leaves nothing.
  ASSERT_TRUE(dbs[0].execute("begin"));
  ASSERT_TRUE(dbs[1].execute("begin"));
  ASSERT_TRUE(dbs[0].execute("insert into " + table_ + " values (0, 0, 0, 'kept')"));
  ASSERT_TRUE(dbs[1].execute("insert into " + table_ + " values (1, 1, 1, 'dropped')"));
  for (int i = 0; i < 2; ++i) {
    auto rs = dbs[i].select("select val from " + table_ + " order by worker");
    ASSERT_NE(rs, nullptr) << dbs[i].errorMessage();
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->value(0).toString(), i == 0 ? "kept" : "dropped");
    EXPECT_FALSE(rs->next());
  }
  ASSERT_TRUE(dbs[0].execute("commit"));
  ASSERT_TRUE(dbs[1].execute("rollback"));
  reltest::PqOutcome rows = reltest::pq(direct_.get(), "select val from " + table_);
  ASSERT_TRUE(rows.ok);
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], std::string("kept"));
  // Typed values come back in the forms the session settings give.
  auto rs = dbs[2].select("select date '2024-02-29', interval '1 day 02:00', current_setting('bytea_output')");
  ASSERT_NE(rs, nullptr) << dbs[2].errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).toString(), "2024-02-29");
  EXPECT_EQ(rs->value(1).toString(), "1 day 02:00:00");
  EXPECT_EQ(rs->value(2).toString(), "escape");
}

TEST_P(Pooling, ARoleWithoutTheSettingsIsRefusedWithHowToSetThem) {
  std::string error;
  pghost::Database db = reltest::connectPlugin("127.0.0.1", gate_.port(), env_.database,
                                               env_.superuser, &error);
  EXPECT_FALSE(db);
  // The refusal names the setting that did not hold and how to set it: the
  // server's default bytea_output is hex, and the pooler drops pggate's options.
  EXPECT_NE(error.find("bytea_output=hex"), std::string::npos) << error;
  EXPECT_NE(error.find("ALTER ROLE \"" + env_.superuser + "\" SET bytea_output = 'escape'"),
            std::string::npos)
      << error;
  // The refusal touched no other client.
  pghost::Database ok = reltest::connectPlugin("127.0.0.1", gate_.port(), env_.database, role_, &error);
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(ok.execute("select 1")) << ok.errorMessage();
}

INSTANTIATE_TEST_SUITE_P(Modes, Pooling,
                         ::testing::Values(ModeCase{Pgbouncer::Mode::Session, "session", kClients},
                                           ModeCase{Pgbouncer::Mode::Transaction, "transaction", 4}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
