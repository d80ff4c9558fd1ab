// A statement whose answer is lost on the way back through pggate: the link
// between pggate and the server breaks after the text went out, the server
// runs it anyway. The host program must learn that the outcome is unknown
// (the row is in fact there), never that the statement failed. A cutting
// relay stands between pggate and the server: it passes bytes both ways and
// closes both sides once a text with the marker has gone through.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using namespace reltest;

int listenOnLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// One connection at a time, relayed to the server until the marker passes
// towards it; then, after the server had time to run it, both sides close.
class CuttingRelay {
 public:
  CuttingRelay(int serverPort, std::string marker)
      : serverPort_(serverPort), marker_(std::move(marker)) {
    listener_ = listenOnLoopback(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~CuttingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }
  bool cut() const { return cut_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      int server = connectLoopback(serverPort_);
      if (client >= 0 && server >= 0) relay(client, server);
      if (client >= 0) ::close(client);
      if (server >= 0) ::close(server);
    }
  }
  void relay(int client, int server) {
    std::string towardServer;  // what went out so far, to find the marker in
    char buffer[8192];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (::write(i == 0 ? server : client, buffer, static_cast<size_t>(n)) != n) return;
        if (i == 1) continue;
        towardServer.append(buffer, static_cast<size_t>(n));
        if (towardServer.find(marker_) != std::string::npos) {
          // The server commits an autocommit statement whoever waits for it.
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          cut_ = true;
          return;
        }
      }
    }
  }

  int serverPort_;
  std::string marker_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
};

TEST(LostAnswer, ThroughPggateAStatementCutAfterItWentOutIsUnknownNotFailed) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  PqConn direct = connectDirect(env.upstream, &error);
  ASSERT_NE(direct, nullptr) << error;
  const std::string table = uniqueName("lost_answer");
  ASSERT_TRUE(pq(direct.get(), "create table " + table + " (n int)").ok);

  const std::string marker = "cut_after_" + table;
  CuttingRelay relay(env.upstreamPort, marker);
  ASSERT_GT(relay.port(), 0);
  PrivateGateway gate;
  const std::string upstream = "host=127.0.0.1 port=" + std::to_string(relay.port());
  ASSERT_TRUE(gate.start(env.gatewayBin, upstream, {}, &error)) << error;
  pghost::Database db =
      connectPlugin("127.0.0.1", gate.port(), env.database, env.superuser, &error);
  ASSERT_TRUE(db) << error;

  EXPECT_FALSE(db.execute("insert into " + table + " /* " + marker + " */ values (1)"));
  ASSERT_TRUE(relay.cut()) << "the relay never saw the statement";
  const pghost::Error e = db.error();
  EXPECT_TRUE(e.outcomeUnknown) << "reported as a plain failure: " << e.text;
  EXPECT_FALSE(e.connectionUsable);
  EXPECT_EQ(e.sqlstate, "") << "no server said anything about it";
  // And the server did run it: "failed" would have been a lie.
  PqOutcome stored = pq(direct.get(), "select count(*) from " + table);
  ASSERT_TRUE(stored.ok);
  EXPECT_EQ(*stored.rows[0][0], "1");
  pq(direct.get(), "drop table " + table);
}

}  // namespace
