// The ways pggate serves its clients: a thread per client (--workers 0), or
// event-loop workers with many clients each. Either way clients stay apart and
// a cancel lands; on a worker, a login that waits on the server (here a first
// host that never answers) holds up no other client of the same worker.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

class GatewayLoop : public GatewayTest {};

// What one client saw of its own rows; empty when all was right.
std::string ownRows(const pgtest::DevDbEnv& env, int port, int id) {
  RawClient c;
  if (!c.connect("127.0.0.1", port)) return c.error();
  const bool withPassword = id % 2 == 1;
  if (!c.login(env.database, withPassword ? env.pwUser : env.superuser,
               withPassword ? env.pwPassword : "")) {
    return "login: " + c.error();
  }
  const int rows = 300 + 17 * id;
  std::vector<RawMessage> reply;
  for (int round = 0; round < 3; ++round) {
    if (!c.query("select g, repeat(chr(65 + " + std::to_string(id) + "), g % 50) from " +
                     "generate_series(1, " + std::to_string(rows) + ") g",
                 reply)) {
      return "select: " + c.error();
    }
    if (pgtest::messageTypes(reply) != "PT" + std::string(rows, 'D') + "CI")
      return "types " + pgtest::messageTypes(reply).substr(0, 20);
    for (int r = 0; r < rows; ++r) {
      const RawMessage& d = reply[2 + r];
      if (d.values[0] != std::to_string(r + 1) ||
          d.values[1] != std::string((r + 1) % 50, static_cast<char>('A' + id)))
        return "row " + std::to_string(r);
    }
  }
  c.sendTerminate();
  return {};
}

TEST_F(GatewayLoop, EachWayOfServingKeepsClientsApartAndCancels) {
  for (const char* workers : {"0", "1", "3"}) {
    SCOPED_TRACE(std::string("--workers ") + workers);
    PrivateGateway gate;
    std::string error;
    ASSERT_TRUE(gate.start(env_, {"--workers", workers}, error)) << error;
    // One client sleeps at the server and is cancelled while the others query.
    RawClient sleeper;
    ASSERT_TRUE(login(sleeper, "", "", gate.port()));
    ASSERT_TRUE(sleeper.sendQuery("select pg_sleep(30)")) << sleeper.error();
    constexpr int clients = 12;
    std::vector<std::string> outcomes(clients);
    std::vector<std::thread> threads;
    for (int id = 0; id < clients; ++id)
      threads.emplace_back([&, id] { outcomes[id] = ownRows(env_, gate.port(), id); });
    for (std::thread& t : threads) t.join();
    for (int id = 0; id < clients; ++id) EXPECT_EQ(outcomes[id], "") << "client " << id;
    ASSERT_TRUE(sleeper.sendUrgent()) << sleeper.error();
    RawMessage m;
    do {
      ASSERT_TRUE(sleeper.readMessage(m)) << sleeper.error();
    } while (m.type != 'E');
    EXPECT_NE(m.text.find("canceling statement due to user request"), std::string::npos) << m.text;
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(sleeper, "select 'still here'", reply));
    EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
  }
}

// A TCP port on the loopback that takes connections and never says a word.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(GatewayLoop, ALoginThatWaitsOnTheServerHoldsUpNoOtherClient) {
  SilentPort silent;
  ASSERT_GT(silent.port(), 0);
  // Every login first waits out the silent host, then reaches the server.
  const std::string upstream = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(silent.port()) +
                               "," + std::to_string(env_.upstreamPort) + " connect_timeout=3";
  PrivateGateway gate;
  std::string error;
  ASSERT_TRUE(gate.start(env_, {"--workers", "1", "--upstream", upstream}, error)) << error;
  RawClient first;
  ASSERT_TRUE(login(first, "", "", gate.port()));
  std::atomic<bool> secondIn{false};
  std::string secondError;
  std::thread second([&] {
    RawClient c;
    if (!c.connect("127.0.0.1", gate.port()) || !c.login(env_.database, env_.superuser))
      secondError = c.error();
    secondIn = true;
  });
  // The second login is under way (waiting on the silent host) while the
  // first client, on the same worker, is answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<RawMessage> reply;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(run(first, "select " + std::to_string(i), reply));
    ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
  }
  EXPECT_FALSE(secondIn.load()) << "the first client waited for the second one's login";
  second.join();
  EXPECT_EQ(secondError, "");
}

}  // namespace
}  // namespace gwtest
