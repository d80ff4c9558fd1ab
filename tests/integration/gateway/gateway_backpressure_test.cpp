// pggate against clients that do not play along: clients that send queries
// for large answers and never read them (memory per client and in total, and
// the write timeout that ends them), a query that drips in a byte at a time
// under the idle timeout, a client that half-closes after its query, login
// errors that must not name the upstream, and names that try to forge log
// lines. The gateway's peak memory is printed beside its bound.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

// The sanitizer's quarantine and shadow memory make resident sizes say
// nothing there: its build runs the scenarios and prints, but asserts no bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasured = false;
#else
constexpr bool kMemoryIsMeasured = true;
#endif

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when unreadable.
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GatewayBackpressure : public GatewayTest {
 protected:
  void TearDown() override {
    if (!log_.empty()) std::remove(log_.c_str());
  }
  void startGateway(const std::vector<std::string>& options) {
    log_ = ::testing::TempDir() + "pggate_backpressure_" + std::to_string(getpid());
    std::string error;
    ASSERT_TRUE(gateway_.start(env_, options, error, log_)) << error;
  }
  // Waits up to `limit` for the log to hold `piece`.
  bool logSays(const std::string& piece, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fileText(log_).find(piece) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  PrivateGateway gateway_;
  std::string log_;
};

struct HoldCase {
  const char* name;
  std::string query;
  long boundPerClientKb;   // above the idle gateway, for each client that does not read
};

// Each client asks for an answer much larger than any buffer and reads none
// of it. Per client pggate holds at most its 256 kB backlog plus the row in
// hand, and for a row larger than that, libpq's copy of the row and the
// translated one; past the write timeout the client is ended and its memory
// goes back.
TEST_F(GatewayBackpressure, ClientsThatDoNotReadCostABoundedAmountAndAreEnded) {
  constexpr int kClients = 4;
  constexpr long kRowMb = 32;
  const HoldCase cases[] = {
      {"200 MB in rows of 1 kB", "select repeat('x', 1000) from generate_series(1, 200000)", 2 * 1024},
      {"one row of 32 MB", "select repeat('x', " + std::to_string(kRowMb << 20) + ")",
       (3 * kRowMb + 2) * 1024},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    startGateway({"--client-write-timeout", "3", "--max-held-mb", "64"});
    RawClient probe;
    ASSERT_TRUE(login(probe, "", "", gateway_.port()));
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(probe, "select 1", reply));
    const long idleKb = statusKb(gateway_.pid(), "VmRSS");
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<RawClient>());
      ASSERT_TRUE(login(*clients.back(), "", "", gateway_.port()));
      ASSERT_TRUE(clients.back()->sendQuery(c.query));
    }
    // Every session stops pulling and ends at the write timeout; the log says so.
    for (int i = 0; i < kClients; ++i)
      ASSERT_TRUE(logSays("client read nothing for 3 seconds", std::chrono::seconds(60))) << fileText(log_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    size_t ended = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      text = fileText(log_);
      ended = 0;
      for (size_t at = text.find("client read nothing"); at != std::string::npos;
           at = text.find("client read nothing", at + 1))
        ++ended;
      if (ended >= kClients) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ended, static_cast<size_t>(kClients)) << text;
    const long peakKb = statusKb(gateway_.pid(), "VmHWM");
    const long afterKb = statusKb(gateway_.pid(), "VmRSS");
    std::printf("[ figures  ] %-24s %d clients that do not read: pggate idle %.1f MB, peak %.1f MB "
                "(%.1f MB a client, bound %.1f MB), after they were ended %.1f MB\n",
                c.name, kClients, idleKb / 1024.0, peakKb / 1024.0,
                (peakKb - idleKb) / 1024.0 / kClients, c.boundPerClientKb / 1024.0, afterKb / 1024.0);
    if (kMemoryIsMeasured) {
      EXPECT_LT(peakKb - idleKb, kClients * c.boundPerClientKb);
    }
    // The one that reads is served as before.
    ASSERT_TRUE(run(probe, "select 2", reply));
    EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
    clients.clear();
    EXPECT_EQ(gateway_.stop(), 0);
  }
}

// The largest held_bytes of the stats lines written after the log's first `skip` bytes.
long largestHeld(const std::string& log, size_t skip) {
  long largest = -1;
  const std::string key = "held_bytes=";
  for (size_t at = log.find(key, skip); at != std::string::npos; at = log.find(key, at + 1))
    largest = std::max(largest, std::stol(log.substr(at + key.size())));
  return largest;
}

// Clients that do not read hold up to 256 kB each; --max-held-mb bounds them
// all together: past it a client gets its next row only once it has read
// what it was given. Eight such clients hold about 2 MB with a wide budget and
// stay near 1 MB under --max-held-mb 1, while a client that reads is served.
TEST_F(GatewayBackpressure, TheHeldBudgetBoundsAllClientsTogether) {
  constexpr int kClients = 8;
  constexpr long kMb = 1 << 20;
  struct Budget {
    const char* megabytes;
    long reaches;   // what all clients together come to hold once their sockets are full
    long atMost;    // ... and never more than this after that, or -1 for no bound
  };
  const Budget budgets[] = {{"64", 3 * kMb / 2, -1}, {"1", 9 * kMb / 10, kMb + kClients * 64 * 1024}};
  for (const Budget& b : budgets) {
    SCOPED_TRACE(std::string("--max-held-mb ") + b.megabytes);
    startGateway({"--max-held-mb", b.megabytes, "--stats-interval", "1"});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<RawClient>());
      ASSERT_TRUE(login(*clients.back(), "", "", gateway_.port()));
      ASSERT_TRUE(clients.back()->sendQuery("select repeat('x', 1000) from generate_series(1, 200000)"));
    }
    // The socket buffers fill first; then the gateway's own holding grows to its bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (largestHeld(fileText(log_), 0) < b.reaches && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_GE(largestHeld(fileText(log_), 0), b.reaches) << fileText(log_);
    // Two more stats lines at least, all written once the bound was reached.
    const size_t skip = fileText(log_).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const long held = largestHeld(fileText(log_), skip);
    std::printf("[ figures  ] --max-held-mb %-3s %d clients that do not read: at most %.2f MB held\n",
                b.megabytes, kClients, held / double(kMb));
    ASSERT_GE(held, 0) << "no stats line: " << fileText(log_);
    if (b.atMost >= 0) {
      EXPECT_LE(held, b.atMost);
    }
    // Over the budget, a client that reads what it asks for still gets its answer.
    RawClient reader;
    ASSERT_TRUE(login(reader, "", "", gateway_.port()));
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(reader, "select 2", reply));
    EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
    clients.clear();
    EXPECT_EQ(gateway_.stop(), 0);
  }
}

// One byte of a query every half second: no whole message ever comes, so the
// idle timeout ends it (before, each byte moved the deadline on).
TEST_F(GatewayBackpressure, AQueryThatDripsInIsIdleness) {
  startGateway({"--idle-timeout", "2"});
  RawClient c;
  ASSERT_TRUE(login(c, "", "", gateway_.port()));
  c.setTimeoutMs(500);
  const std::string query = "Qselect 'a query that never ends' as drip";
  RawMessage m;
  bool answered = false;
  for (size_t i = 0; i < query.size() && !answered; ++i) {
    if (!c.sendBytes(query.substr(i, 1))) break;
    answered = c.readMessage(m);
  }
  ASSERT_TRUE(answered) << "the drip held its slot for " << query.size() / 2 << " s: " << c.error();
  EXPECT_EQ(m.type, 'E');
  EXPECT_NE(m.text.find("after 2 seconds without a query"), std::string::npos) << m.text;
}

TEST_F(GatewayBackpressure, AHalfClosedClientStillGetsItsAnswer) {
  startGateway({});
  RawClient c;
  ASSERT_TRUE(login(c, "", "", gateway_.port()));
  ASSERT_TRUE(c.sendQuery("select 41 + 1 as answer, pg_sleep(0.3)"));
  ASSERT_TRUE(c.shutdownSending()) << c.error();
  std::vector<RawMessage> reply;
  RawMessage m;
  while (c.readMessage(m)) reply.push_back(m);
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDC") << c.error();
  EXPECT_EQ(*reply[2].values[0], "42");
  EXPECT_TRUE(logSays("every query it sent was answered", std::chrono::seconds(10))) << fileText(log_);
}

TEST_F(GatewayBackpressure, LoginErrorsGiveTheReasonWithoutTheUpstream) {
  startGateway({});
  struct Case {
    const char* name;
    std::string database, user, password;
    std::string reason;
  };
  const Case cases[] = {
      {"a wrong password", env_.database, env_.pwUser, "not-" + env_.pwPassword,
       "password authentication failed for user \"" + env_.pwUser + "\""},
      {"no such database", "no_such_database_here", env_.superuser, "",
       "database \"no_such_database_here\" does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", gateway_.port())) << client.error();
    EXPECT_FALSE(client.login(c.database, c.user, c.password));
    EXPECT_NE(client.error().find(c.reason), std::string::npos) << client.error();
    for (const std::string& leak : {std::string("connection to server"), std::string("127.0.0.1"),
                                    std::to_string(env_.upstreamPort)})
      EXPECT_EQ(client.error().find(leak), std::string::npos) << client.error();
  }
  // The operator's log keeps where the gateway tried.
  EXPECT_TRUE(logSays("login of user", std::chrono::seconds(10)));
}

TEST_F(GatewayBackpressure, NamesFromClientsCannotForgeLogLines) {
  startGateway({});
  RawClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", gateway_.port())) << c.error();
  const std::string forged = "db\npggate: connection 999 forged\x1b[2J";
  EXPECT_FALSE(c.login(forged, env_.superuser));
  c.close();
  ASSERT_TRUE(logSays("forged", std::chrono::seconds(10)));
  EXPECT_EQ(gateway_.stop(), 0);
  const std::string text = fileText(log_);
  EXPECT_EQ(text.find("\npggate: connection 999 forged"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("db\\x0apggate: connection 999 forged\\x1b[2J"), std::string::npos) << text;
}

}  // namespace
}  // namespace gwtest
