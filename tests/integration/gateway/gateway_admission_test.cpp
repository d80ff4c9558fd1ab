// Who pggate lets in: a burst beyond --max-clients where every refused client
// reads why, logins that never finish kept apart from the clients (in total
// and per source address), and logins that never borrow pggate's own
// credentials (a service file, a password in the upstream string).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

// A socket connected to the gateway from `source` (an address of 127.0.0.0/8)
// that sends nothing: a login that never comes.
class SilentSocket {
 public:
  SilentSocket(const char* source, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Sends a startup packet and reads the first message back (its type, its
  // text); "" when none came.
  std::string startupAnswer(const std::string& database, const std::string& user) {
    const std::string packet = pgtest::startupPacket(database, user);
    if (::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(packet.size()))
      return "";
    std::string got;
    char chunk[512];
    timeval wait{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return got;
      got.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
};

class GatewayAdmission : public GatewayTest {
 protected:
  void startGateway(const std::vector<std::string>& options) {
    std::string error;
    ASSERT_TRUE(gateway_.start(env_, options, error)) << error;
  }
  // What the first message of a fresh client after its startup is: 'R' and
  // its code, or 'E' and its text.
  std::string firstAnswer(RawClient& c, const std::string& user) {
    if (!c.connect("127.0.0.1", gateway_.port()) || !c.sendStartup(env_.database, user))
      return "no connection: " + c.error();
    RawMessage m;
    if (!c.readMessage(m)) return "nothing: " + c.error();
    if (m.type == 'R') return "R" + std::to_string(m.code);
    return std::string(1, m.type) + m.text;
  }
  PrivateGateway gateway_;
};

// 4 times the limit at once: the first 64 are served, and every other one
// reads the gateway's reason, never a bare close.
TEST_F(GatewayAdmission, EveryClientOfABurstBeyondTheLimitReadsWhy) {
  constexpr int limit = 64;
  startGateway({"--max-clients", std::to_string(limit)});
  constexpr int burst = 4 * limit;
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::string> answers(burst);
  std::vector<std::thread> threads;
  for (int i = 0; i < burst; ++i) clients.push_back(std::make_unique<RawClient>());
  for (int i = 0; i < burst; ++i) {
    threads.emplace_back([&, i] { answers[i] = firstAnswer(*clients[i], env_.superuser); });
  }
  for (std::thread& t : threads) t.join();
  int served = 0, refused = 0;
  for (const std::string& a : answers) {
    if (a == "R0") {
      ++served;
    } else if (a.find("too many clients: this gateway serves at most 64 at once") !=
               std::string::npos) {
      ++refused;
    } else {
      ADD_FAILURE() << "neither served nor told why: " << a;
    }
  }
  EXPECT_EQ(served, limit);
  EXPECT_EQ(refused, burst - limit);
}

// Logins that never come do not count against --max-clients: 64 silent
// sockets and a client still gets in. Where the login budget itself is spent,
// the next one is told so, and other addresses are not held up.
TEST_F(GatewayAdmission, SilentSocketsDoNotLockOutAClient) {
  startGateway({"--max-clients", "64", "--startup-timeout", "10", "--max-logins", "80",
                "--max-logins-per-address", "64"});
  std::vector<std::unique_ptr<SilentSocket>> silent;
  for (int i = 0; i < 64; ++i) {
    silent.push_back(std::make_unique<SilentSocket>("127.0.0.2", gateway_.port()));
    ASSERT_TRUE(silent.back()->ok());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));   // all accepted
  RawClient c;
  ASSERT_TRUE(login(c, "", "", gateway_.port())) << c.error();
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(c, "select 1", reply));
  EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");

  // The 65th from that address is over its budget; 127.0.0.1 is not.
  SilentSocket extra("127.0.0.2", gateway_.port());
  ASSERT_TRUE(extra.ok());
  const std::string answer = extra.startupAnswer(env_.database, env_.superuser);
  EXPECT_NE(answer.find("too many logins in progress from 127.0.0.2"), std::string::npos)
      << answer;
  RawClient d;
  ASSERT_TRUE(login(d, "", "", gateway_.port())) << d.error();

  // 16 more from a third address fill the total of 80; the next is told.
  std::vector<std::unique_ptr<SilentSocket>> more;
  for (int i = 0; i < 16; ++i) {
    more.push_back(std::make_unique<SilentSocket>("127.0.0.3", gateway_.port()));
    ASSERT_TRUE(more.back()->ok());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RawClient e;
  const std::string full = firstAnswer(e, env_.superuser);
  EXPECT_NE(full.find("too many logins in progress: this gateway takes at most 80 at once"),
            std::string::npos)
      << full;
  // A client already in is served as before.
  ASSERT_TRUE(run(c, "select 2", reply));
  EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
}

// A service file that holds the password role's password, named in the
// upstream string or in pggate's environment: a client that gives no password
// is asked for one, unless the operator lends pggate's credentials.
TEST_F(GatewayAdmission, APasswordOfTheGatewaysIsNeverLentUnlessTheOperatorSaysSo) {
  const std::string path = ::testing::TempDir() + "pggate_service_" + std::to_string(getpid());
  std::ofstream(path) << "[evil]\npassword=" << env_.pwPassword << "\n";
  ASSERT_EQ(::setenv("PGSERVICEFILE", path.c_str(), 1), 0);
  const std::string upstream = "host=127.0.0.1 port=" + std::to_string(env_.upstreamPort);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* serviceEnv;   // PGSERVICE in pggate's environment
    const char* expected;     // the answer to a login without a password
  } cases[] = {
      {"service in the upstream", {"--upstream", "service=evil " + upstream}, nullptr, "R3"},
      {"PGSERVICE", {}, "evil", "R3"},
      {"password in the upstream", {"--upstream", "password=" + env_.pwPassword + " " + upstream},
       nullptr, "R3"},
      {"service lent", {"--upstream", "service=evil " + upstream, "--lend-gateway-credentials"},
       nullptr, "R0"},
      {"PGSERVICE lent", {"--lend-gateway-credentials"}, "evil", "R0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.serviceEnv != nullptr) ::setenv("PGSERVICE", c.serviceEnv, 1);
    PrivateGateway gate;
    std::string error;
    ASSERT_TRUE(gate.start(env_, c.options, error)) << error;
    ::unsetenv("PGSERVICE");
    RawClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", gate.port()));
    ASSERT_TRUE(client.sendStartup(env_.database, env_.pwUser));
    RawMessage m;
    ASSERT_TRUE(client.readMessage(m)) << client.error();
    EXPECT_EQ(std::string(1, m.type) + (m.type == 'R' ? std::to_string(m.code) : m.text),
              c.expected);
  }
  ::unsetenv("PGSERVICEFILE");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace gwtest
