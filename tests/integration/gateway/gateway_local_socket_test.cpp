// pggate's Unix-domain socket (--socket-dir): the service of its TCP port,
// the cancel by urgent byte included; the socket file named for the port and
// removed when pggate stops; one left behind by a pggate that died replaced,
// while a live one, or a file that is not a socket, makes pggate exit saying why.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

std::string socketPath(const std::string& dir, int port) {
  return dir + "/.s.PGSQL." + std::to_string(port);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A TCP port free on 127.0.0.1 a moment ago.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    return -1;
  close(fd);
  return ntohs(addr.sin_port);
}

class GatewayLocalSocket : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    char pattern[] = "/tmp/pggate-socket-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(GatewayLocalSocket, ServesAsTheTcpPortDoesCancelIncluded) {
  PrivateGateway gate;
  std::string error;
  ASSERT_TRUE(gate.start(env_, {"--socket-dir", dir_}, error)) << error;
  const std::string path = socketPath(dir_, gate.port());
  RawClient c;
  ASSERT_TRUE(c.connectLocal(path)) << c.error();
  ASSERT_TRUE(c.login(env_.database, env_.superuser)) << c.error();
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(c, "select 6 * 7", reply));
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
  EXPECT_EQ(reply[2].values.at(0), std::string("42"));

  // The urgent byte travels on a Unix-domain socket too.
  ASSERT_TRUE(c.sendQuery("select pg_sleep(30)")) << c.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.sendUrgent()) << c.error();
  RawMessage m;
  do {
    ASSERT_TRUE(c.readMessage(m)) << c.error();
  } while (m.type != 'E');
  EXPECT_NE(m.text.find("canceling statement due to user request"), std::string::npos) << m.text;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
  ASSERT_TRUE(run(c, "select 'still here'", reply));
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");

  // A client over TCP at the same time is served alike.
  RawClient tcp;
  ASSERT_TRUE(login(tcp, "", "", gate.port()));
  ASSERT_TRUE(run(tcp, "select 1", reply));
  EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");

  c.close();
  tcp.close();
  EXPECT_EQ(gate.stop(), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket file is removed at the end";
}

TEST_F(GatewayLocalSocket, AStaleSocketIsReplacedALiveOneOrAFileIsNot) {
  const int port = freePort();
  ASSERT_GT(port, 0);
  const std::string path = socketPath(dir_, port);
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  {
    // What a pggate killed with SIGKILL leaves: a socket file nobody listens on.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(stale);
    ASSERT_EQ(access(path.c_str(), F_OK), 0);
  }
  PrivateGateway gate;
  std::string error;
  ASSERT_TRUE(gate.start(env_, {"--listen", listen, "--socket-dir", dir_}, error)) << error;
  RawClient c;
  ASSERT_TRUE(c.connectLocal(path)) << c.error();
  ASSERT_TRUE(c.login(env_.database, env_.superuser)) << c.error();

  // The same folder and port on another loopback address: the socket is live.
  const std::string log = dir_ + "/second.log";
  PrivateGateway second;
  EXPECT_FALSE(second.start(
      env_, {"--listen", "127.0.0.2:" + std::to_string(port), "--socket-dir", dir_}, error, log));
  EXPECT_NE(fileText(log).find("another process listens on " + path), std::string::npos)
      << fileText(log);
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(c, "select 1", reply)) << "the first pggate's socket was left alone";
  c.close();
  EXPECT_EQ(gate.stop(), 0);

  // A file of another kind at the path is never removed.
  std::ofstream(path) << "not a socket";
  PrivateGateway third;
  EXPECT_FALSE(third.start(env_, {"--listen", listen, "--socket-dir", dir_}, error, log));
  EXPECT_NE(fileText(log).find(path + " exists and is not a socket"), std::string::npos)
      << fileText(log);
  EXPECT_EQ(fileText(path), "not a socket");
}

}  // namespace
}  // namespace gwtest
