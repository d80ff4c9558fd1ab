// Limits of pggate on gateways of the tests' own: startup and idle timeouts, client count, stopping.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

class GatewayLimits : public GatewayTest {
 protected:
  void startGateway(const std::vector<std::string>& options) {
    std::string error;
    ASSERT_TRUE(gateway_.start(env_, options, error)) << error;
  }
  // Reads one 'E' that holds `expected`, then the close.
  void expectErrorAndClose(RawClient& c, const std::string& expected) {
    RawMessage m;
    ASSERT_TRUE(c.readMessage(m)) << c.error();
    ASSERT_EQ(m.type, 'E');
    EXPECT_NE(m.text.find(expected), std::string::npos) << m.text;
    EXPECT_TRUE(c.waitForClose()) << c.error();
  }
  PrivateGateway gateway_;
};

TEST_F(GatewayLimits, SilentOrSlowLoginsTimeOut) {
  startGateway({"--startup-timeout", "1"});
  {
    RawClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", gateway_.port())) << c.error();
    expectErrorAndClose(c, "timeout: no complete startup packet within 1 seconds");
  }
  {
    RawClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", gateway_.port())) << c.error();
    ASSERT_TRUE(c.sendBytes(pgtest::startupPacket(env_.database, env_.superuser).substr(0, 200)));
    expectErrorAndClose(c, "timeout: no complete startup packet");
  }
  {
    RawClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", gateway_.port())) << c.error();
    ASSERT_TRUE(c.sendStartup(env_.database, env_.pwUser));
    RawMessage m;
    ASSERT_TRUE(c.readMessage(m)) << c.error();
    ASSERT_EQ(m.code, 3);
    expectErrorAndClose(c, "timeout: no complete password packet");
  }
}

TEST_F(GatewayLimits, IdleClientsAreClosedWithAReason) {
  startGateway({"--idle-timeout", "1"});
  RawClient c;
  ASSERT_TRUE(login(c, "", "", gateway_.port()));
  std::vector<RawMessage> reply;
  // A query that outlasts the idle limit is not idleness.
  ASSERT_TRUE(run(c, "select pg_sleep(1.5)", reply));
  EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
  expectErrorAndClose(c, "closing the connection after 1 seconds without a query");
}

// User plus system CPU time of a process so far, in seconds (-1 when unreadable).
double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // After the command name (in parentheses, blanks allowed) come fields 3 on;
  // utime and stime are fields 14 and 15.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  double utime = -1, stime = -1;
  if (!(fields >> utime >> stime)) return -1;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(GatewayLimits, BusyPollingAnswersAsUsualAndSleepsWhenIdle) {
  startGateway({"--busy-poll", "2000", "--idle-timeout", "2"});
  RawClient c;
  ASSERT_TRUE(login(c, "", "", gateway_.port()));
  std::vector<RawMessage> reply;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(run(c, "select " + std::to_string(i), reply));
    ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
    ASSERT_EQ(*reply[2].values[0], std::to_string(i));
  }
  // A query that takes longer than the spin still gets its answer.
  ASSERT_TRUE(run(c, "select pg_sleep(0.2)", reply));
  EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
  // Spinning is bounded per wait: a quiet client costs the gateway almost no CPU
  // (an unbounded spin would take the whole second).
  const double before = cpuSecondsOf(gateway_.pid());
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(cpuSecondsOf(gateway_.pid()) - before, 0.3);
  // And the idle limit still holds.
  expectErrorAndClose(c, "closing the connection after 2 seconds without a query");
}

TEST_F(GatewayLimits, ClientsBeyondTheLimitAreRefused) {
  startGateway({"--max-clients", "2"});
  RawClient first, second;
  ASSERT_TRUE(login(first, "", "", gateway_.port()));
  ASSERT_TRUE(login(second, "", "", gateway_.port()));
  {
    RawClient third;
    ASSERT_TRUE(third.connect("127.0.0.1", gateway_.port())) << third.error();
    ASSERT_TRUE(third.sendStartup(env_.database, env_.superuser));
    expectErrorAndClose(third, "too many clients: this gateway serves at most 2 at once");
  }
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(first, "select 1", reply));
  EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
  // A place that frees up is given to the next client.
  second.sendTerminate();
  ASSERT_TRUE(second.waitForClose()) << second.error();
  RawClient fourth;
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    // The gateway notices the goodbye asynchronously; retry until it has.
    served = login(fourth, "", "", gateway_.port());
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
}

TEST_F(GatewayLimits, StoppingTellsConnectedClientsAndExitsCleanly) {
  startGateway({});
  RawClient c;
  ASSERT_TRUE(login(c, "", "", gateway_.port()));
  EXPECT_EQ(gateway_.stop(), 0);
  RawMessage m;
  ASSERT_TRUE(c.readMessage(m)) << c.error();
  ASSERT_EQ(m.type, 'E');
  EXPECT_NE(m.text.find("shutting down"), std::string::npos) << m.text;
}

TEST_F(GatewayLimits, VerboseLogHasALinePerConnectionAndFailureAndNoPassword) {
  const std::string log = ::testing::TempDir() + "pggate_verbose_" + std::to_string(getpid());
  std::string error;
  ASSERT_TRUE(gateway_.start(env_, {}, error, log)) << error;
  const std::string wrong = "not-the-password-" + std::to_string(getpid());
  {
    RawClient good;
    ASSERT_TRUE(login(good, env_.pwUser, env_.pwPassword, gateway_.port()));
    good.sendTerminate();
    ASSERT_TRUE(good.waitForClose()) << good.error();
  }
  {
    RawClient bad;
    ASSERT_TRUE(bad.connect("127.0.0.1", gateway_.port())) << bad.error();
    EXPECT_FALSE(bad.login(env_.database, env_.pwUser, wrong));
    ASSERT_TRUE(bad.waitForClose()) << bad.error();
  }
  const int stopped = gateway_.stop();
  std::ifstream in(log);
  ASSERT_TRUE(in) << log;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(log.c_str());
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  // The log is pggate's standard error: what it said on the way out shows here.
  EXPECT_EQ(stopped, 0) << all;
  int closed = 0, failed = 0;
  for (const std::string& line : lines) {
    closed += line.find(") closed after") != std::string::npos;
    failed += line.find("login of user \"" + env_.pwUser + "\"") != std::string::npos;
  }
  EXPECT_EQ(closed, 2) << all;
  EXPECT_EQ(failed, 1) << all;
  EXPECT_EQ(all.find(env_.pwPassword), std::string::npos) << all;
  EXPECT_EQ(all.find(wrong), std::string::npos) << all;
}

TEST_F(GatewayLimits, BadUpstreamStringIsRefusedAtStart) {
  std::string error;
  PrivateGateway bad;
  EXPECT_FALSE(bad.start(env_, {"--upstream", "host=127.0.0.1 nosuchkeyword=1"}, error));
  EXPECT_NE(error.find("did not report its port"), std::string::npos) << error;
}

}  // namespace
}  // namespace gwtest
