// --upstream keys newer than pggate's libpq against the test server:
// load_balance_hosts=random spreads the clients over the host list (here the
// server's TCP address and its socket folder, told apart by the client
// address the server sees), disable and no key keep the list's order, and a
// key pggate cannot honour stops it at start.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

class GatewayNewerKeys : public GatewayTest {
 protected:
  // The client addresses the server saw over `clients` logins through a
  // pggate whose upstream ends with `tail` ("tcp" or "socket" for each).
  std::set<std::string> routes(const std::string& tail, int clients) {
    PrivateGateway gate;
    std::string error;
    const std::string upstream = "host=127.0.0.1," + env_.socketDir +
                                 " port=" + std::to_string(env_.upstreamPort) + " " + tail;
    EXPECT_TRUE(gate.start(env_, {"--upstream", upstream}, error)) << error;
    std::set<std::string> seen;
    for (int i = 0; i < clients; ++i) {
      RawClient c;
      std::vector<RawMessage> reply;
      EXPECT_TRUE(login(c, "", "", gate.port())) << c.error();
      EXPECT_TRUE(run(c, "select coalesce(host(inet_client_addr()), 'socket')", reply));
      for (const RawMessage& m : reply) {
        if (m.type == 'D' && !m.values.empty() && m.values[0])
          seen.insert(*m.values[0] == "127.0.0.1" ? "tcp" : *m.values[0]);
      }
    }
    return seen;
  }
};

TEST_F(GatewayNewerKeys, RandomLoadBalancingSpreadsTheClients) {
  ASSERT_FALSE(env_.socketDir.empty()) << "the fixture names no socket folder";
  EXPECT_EQ(routes("", 6), (std::set<std::string>{"tcp"}));
  EXPECT_EQ(routes("load_balance_hosts=disable", 6), (std::set<std::string>{"tcp"}));
  // Each of 40 logins picks its first host at random: both appear.
  EXPECT_EQ(routes("load_balance_hosts=random", 40), (std::set<std::string>{"tcp", "socket"}));
}

TEST_F(GatewayNewerKeys, AKeyPggateCannotHonourStopsItAtStart) {
  for (const char* key : {"require_auth=scram-sha-256", "sslcertmode=require"}) {
    SCOPED_TRACE(key);
    PrivateGateway gate;
    std::string error;
    const std::string log = ::testing::TempDir() + "pggate_newer_keys.log";
    EXPECT_FALSE(gate.start(
        env_, {"--upstream", "host=127.0.0.1 port=" + std::to_string(env_.upstreamPort) + " " + key},
        error, log));
    std::string text;
    if (FILE* f = std::fopen(log.c_str(), "r")) {
      char chunk[512];
      size_t n = std::fread(chunk, 1, sizeof chunk, f);
      text.assign(chunk, n);
      std::fclose(f);
    }
    std::remove(log.c_str());
    EXPECT_NE(text.find(std::string("invalid upstream: ") + key +
                        " is not supported: pggate's libpq is older than the key"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace gwtest
