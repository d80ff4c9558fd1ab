// A host program on pggate's Unix-domain socket (--socket-dir): the plugin
// reaches it with the folder as its host, its answers are those of the TCP
// port, and the runtime's cancel (an urgent byte on that socket) stops a
// running query while the session stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using namespace reltest;

TEST(LocalSocket, ThePluginQueriesAndCancelsThroughIt) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  ASSERT_NE(runtime(&error), nullptr) << error;
  char folder[] = "/tmp/pggate-plugin-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  PrivateGateway gate;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort),
                         {"--socket-dir", folder}, &error))
      << error;
  pghost::Database db = connectPlugin(folder, gate.port(), env.database, env.superuser, &error);
  ASSERT_TRUE(db) << error;
  std::unique_ptr<pghost::RecordSet> rs =
      db.select("select 6 * 7, 'over the socket'");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).integer(), 42);
  EXPECT_EQ(rs->value(1).bytes(), "over the socket");
  rs.reset();

  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(pghost::Runtime::cancelRunningRequest());
  });
  const auto start = std::chrono::steady_clock::now();
  rs = db.select("select pg_sleep(30)");
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_NE(db.errorMessage().find("canceling statement due to user request"), std::string::npos)
      << db.errorMessage();
  rs = db.select("select 'still here'");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).bytes(), "still here");
  rs.reset();
  db.close();
  gate.stop();
  EXPECT_EQ(rmdir(folder), 0) << "pggate removed its socket file";
}

}  // namespace
