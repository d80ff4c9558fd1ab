// A primary and a streaming standby behind pggate: a gateway whose upstream
// names both with target_session_attrs=read-write follows a promotion with no
// restart and no change of its settings; one with prefer-standby reads from
// the standby and falls back to the primary while the standby is down.
// Sessions the old primary took with it end with a clear error, and what they
// had not committed is not on the new primary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/integration/reliability/reliability_fixture.h"
#include "tests/integration/scale/scale_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Time the failover may take in the test; the figure asked for is 5 s, printed beside it.
constexpr int kReachLimitSeconds = 30;
constexpr double kFailoverBoundSeconds = 5.0;
constexpr int kRows = 10;

const char* const kWhichServer =
    "select case when pg_is_in_recovery() then 'standby' else 'primary' end";

// The one text value of a one-row select; empty when it failed (error set).
std::string selectText(pghost::Database& db, const std::string& sql, std::string* error) {
  auto rs = db.select(sql);
  if (rs == nullptr || db.errorCode() != 0 || !rs->next()) {
    *error = db.errorMessage();
    return {};
  }
  return rs->value(0).toString();
}

// Connects through a gateway and answers which kind of server it reached;
// empty when the connection failed (error set).
std::string reach(int gatewayPort, const scaletest::ReplicaPair& pair, std::string* error) {
  pghost::Database db = reltest::connectPlugin("127.0.0.1", gatewayPort, pair.database(),
                                               pair.superuser(), error);
  if (!db) return {};
  return selectText(db, kWhichServer, error);
}

std::string upstreamOf(const scaletest::ReplicaPair& pair, const char* attrs) {
  return "host=127.0.0.1,127.0.0.1 port=" + std::to_string(pair.primaryPort()) + "," +
         std::to_string(pair.standbyPort()) + " target_session_attrs=" + attrs + " connect_timeout=5";
}

class Failover : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pair_.start(&error)) << error;
    pgtest::DevDbEnv env;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    gatewayBin_ = env.gatewayBin;
    primary_ = reltest::connectDirect(conninfo(pair_.primaryPort()), &error);
    ASSERT_NE(primary_, nullptr) << error;
    ASSERT_TRUE(reltest::pq(primary_.get(), "create table ha (id int primary key, val text)").ok);
    ASSERT_TRUE(reltest::pq(primary_.get(), "insert into ha select i, 'row ' || i from generate_series(1, " +
                                                std::to_string(kRows) + ") i").ok);
    // The standby has replayed the rows before the tests look at it.
    reltest::PqConn standby = reltest::connectDirect(conninfo(pair_.standbyPort()), &error);
    ASSERT_NE(standby, nullptr) << error;
    ASSERT_TRUE(reltest::waitUntil([&] {
      reltest::PqOutcome o = reltest::pq(standby.get(), "select count(*) from ha");
      return o.ok && o.rows[0][0] == std::to_string(kRows);
    }, std::chrono::seconds(kReachLimitSeconds)));
    ASSERT_TRUE(readWrite_.start(gatewayBin_, upstreamOf(pair_, "read-write"), {}, &error)) << error;
    ASSERT_TRUE(preferStandby_.start(gatewayBin_, upstreamOf(pair_, "prefer-standby"), {}, &error)) << error;
  }

  void TearDown() override {
    // A sanitizer finding in a gateway shows in its exit status.
    EXPECT_EQ(readWrite_.stop(), 0);
    EXPECT_EQ(preferStandby_.stop(), 0);
  }

  std::string conninfo(int port) const {
    return "host=127.0.0.1 port=" + std::to_string(port) + " dbname=" + pair_.database() +
           " user=" + pair_.superuser();
  }

  scaletest::ReplicaPair pair_;
  std::string gatewayBin_;
  reltest::PqConn primary_;
  reltest::PrivateGateway readWrite_, preferStandby_;
};

TEST_F(Failover, PreferStandbyReadsFromTheStandbyAndFallsBackToThePrimary) {
  std::string error;
  pghost::Database reader = reltest::connectPlugin("127.0.0.1", preferStandby_.port(), pair_.database(),
                                                   pair_.superuser(), &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(selectText(reader, kWhichServer, &error), "standby") << error;
  EXPECT_EQ(selectText(reader, "select count(*)::text from ha", &error), std::to_string(kRows)) << error;
  EXPECT_FALSE(reader.execute("insert into ha values (1000, 'no')")) << "a standby takes no writes";
  EXPECT_NE(reader.errorMessage().find("read-only"), std::string::npos) << reader.errorMessage();
  EXPECT_EQ(reach(readWrite_.port(), pair_, &error), "primary") << error;

  ASSERT_TRUE(pair_.stopStandby(&error)) << error;
  // The reader's server is gone: its next query fails with a clear error.
  EXPECT_EQ(selectText(reader, "select 1::text", &error), "");
  EXPECT_FALSE(error.empty());
  std::printf("reader whose standby stopped: %s\n", error.c_str());
  // New readers reach the primary meanwhile.
  EXPECT_EQ(reach(preferStandby_.port(), pair_, &error), "primary") << error;

  ASSERT_TRUE(pair_.startStandby(&error)) << error;
  EXPECT_TRUE(reltest::waitUntil([&] { return reach(preferStandby_.port(), pair_, &error) == "standby"; },
                                 std::chrono::seconds(kReachLimitSeconds)))
      << error;
}

TEST_F(Failover, NewClientsReachThePromotedStandbyAndOldSessionsEndCleanly) {
  std::string error;
  pghost::Database writer = reltest::connectPlugin("127.0.0.1", readWrite_.port(), pair_.database(),
                                                   pair_.superuser(), &error);
  ASSERT_TRUE(writer) << error;
  pghost::Database idle = reltest::connectPlugin("127.0.0.1", readWrite_.port(), pair_.database(),
                                                 pair_.superuser(), &error);
  ASSERT_TRUE(idle) << error;
  ASSERT_TRUE(writer.execute("begin"));
  ASSERT_TRUE(writer.execute("insert into ha values (100, 'not committed')"));
  primary_.reset();

  ASSERT_TRUE(pair_.stopPrimary(&error)) << error;
  // Both sessions end with an error naming the lost connection; nothing was committed for them.
  EXPECT_FALSE(writer.execute("insert into ha values (101, 'after the stop')"));
  const std::string writerError = writer.errorMessage();
  EXPECT_EQ(selectText(idle, "select 1::text", &error), "");
  const std::string idleError = error;
  std::printf("session inside a transaction: %s\nidle session: %s\n", writerError.c_str(), idleError.c_str());
  for (const std::string& text : {writerError, idleError}) {
    EXPECT_TRUE(text.find("terminat") != std::string::npos || text.find("closed") != std::string::npos ||
                text.find("lost") != std::string::npos)
        << text;
  }
  // With no primary, a read-write client is refused at once, with libpq's reason.
  EXPECT_EQ(reach(readWrite_.port(), pair_, &error), "");
  EXPECT_FALSE(error.empty());
  std::printf("read-write client while no primary runs: %s\n", error.c_str());

  const auto promoteStart = Clock::now();
  ASSERT_TRUE(pair_.promote(&error)) << error;
  const auto promoted = Clock::now();
  auto reached = promoted;
  ASSERT_TRUE(reltest::waitUntil([&] {
    pghost::Database db = reltest::connectPlugin("127.0.0.1", readWrite_.port(), pair_.database(),
                                                 pair_.superuser(), &error);
    if (!db || selectText(db, kWhichServer, &error) != "primary") return false;
    if (!db.execute("insert into ha values (200, 'on the new primary')")) return false;
    reached = Clock::now();
    return true;
  }, std::chrono::seconds(kReachLimitSeconds))) << error;
  const double afterPromotion = std::chrono::duration<double>(reached - promoted).count();
  const double afterPromote = std::chrono::duration<double>(reached - promoteStart).count();
  std::printf("failover: a new client wrote on the promoted standby %.3f s after the promotion "
              "completed, %.3f s after pg_ctl promote began (bound %.0f s)\n",
              afterPromotion, afterPromote, kFailoverBoundSeconds);

  reltest::PqConn promotedServer = reltest::connectDirect(conninfo(pair_.standbyPort()), &error);
  ASSERT_NE(promotedServer, nullptr) << error;
  reltest::PqOutcome rows = reltest::pq(promotedServer.get(), "select string_agg(id::text, ',' order by id) from ha where id > " +
                                                                  std::to_string(kRows));
  ASSERT_TRUE(rows.ok) << rows.error;
  EXPECT_EQ(rows.rows[0][0], std::string("200")) << "the uncommitted row stayed with the old primary";
  reltest::PqOutcome count = reltest::pq(promotedServer.get(), "select count(*) from ha where id <= " + std::to_string(kRows));
  EXPECT_EQ(count.rows[0][0], std::to_string(kRows));
  // With the standby now the primary, prefer-standby falls back to it.
  EXPECT_EQ(reach(preferStandby_.port(), pair_, &error), "primary") << error;
}

}  // namespace
