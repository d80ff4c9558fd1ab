// Shared pieces of the gateway integration tests: login helpers, libpq access, private gateways.
#include "tests/integration/gateway/gateway_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace gwtest {

::testing::AssertionResult GatewayTest::login(pgtest::RawClient& client, const std::string& user,
                                              const std::string& password, int port) {
  // Port 0 stands for the fixture's gateway, so a test with its own PrivateGateway passes that
  // one's port(). An empty user name turns into the superuser, which means this helper cannot try
  // a login with an empty name.
  if (!client.connect(env_.gatewayHost, port ? port : env_.gatewayPort)) {
    return ::testing::AssertionFailure() << client.error();
  }
  if (!client.login(env_.database, user.empty() ? env_.superuser : user, password)) {
    return ::testing::AssertionFailure() << "login failed: " << client.error();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GatewayTest::run(pgtest::RawClient& client, const std::string& text,
                                            std::vector<pgtest::RawMessage>& reply) {
  if (!client.query(text, reply)) {
    return ::testing::AssertionFailure()
           << "reply to \"" << text.substr(0, 80) << "\" broke off after \""
           << pgtest::messageTypes(reply) << "\": " << client.error();
  }
  return ::testing::AssertionSuccess();
}

// libpq hands back a connection object even when the login fails, so a non-null result proves
// nothing: callers check PQstatus before use. DirectConn finishes the connection either way.
DirectConn connectDirect(const pgtest::DevDbEnv& env) {
  return DirectConn(PQconnectdb(env.upstream.c_str()));
}

// No rows, a NULL and an empty string all come back as "", so a query that must tell them apart
// has to do so in its SQL. The text is copied out before PQclear, which frees the memory
// PQgetvalue points into.
std::string directValue(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  std::string value;
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    value = std::string("<error: ") + PQresultErrorMessage(r) + ">";
  } else if (PQntuples(r) > 0) {
    value = PQgetvalue(r, 0, 0);
  }
  PQclear(r);
  return value;
}

PrivateGateway::~PrivateGateway() { stop(); }

bool PrivateGateway::start(const pgtest::DevDbEnv& env, const std::vector<std::string>& extra,
                           std::string& error, const std::string& logPath) {
  if (env.gatewayBin.empty() || access(env.gatewayBin.c_str(), X_OK) != 0) {
    error = "no pggate program in the env file (PGGATE_BIN): " + env.gatewayBin;
    return false;
  }
  std::vector<std::string> args = {env.gatewayBin, "--listen", "127.0.0.1:0", "--upstream",
                                   "host=127.0.0.1 port=" + std::to_string(env.upstreamPort),
                                   "--verbose"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not grow or change between here
  // and execv. Building the array before the fork leaves the child little to do but redirect and
  // exec.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int out[2];
  // Close-on-exec drops both pipe ends in the new program. The copy that dup2 makes on descriptor
  // 1 does not inherit the flag, so the gateway's stdout stays connected.
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    if (!logPath.empty()) {
      const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) dup2(log, 2);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers the child
    // copied from the test process, which would otherwise run or be flushed twice.
    _exit(127);
  }
  // With the parent's write end closed, a gateway that dies early gives end of file below instead
  // of holding the loop until its deadline.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // The first line names the port; wait for it (bounded, so a broken program fails the test).
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // One read may bring only part of the line, so chunks are collected until a line end arrives.
  // Each poll waits at most 200 ms, so the 20-second deadline is checked even when nothing is
  // printed.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    line.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  const std::string prefix = "pggate listening on 127.0.0.1:";
  if (line.compare(0, prefix.size(), prefix) != 0) {
    error = "pggate did not report its port; it printed: " + line;
    stop();
    return false;
  }
  port_ = std::atoi(line.c_str() + prefix.size());
  return port_ > 0;
}

int PrivateGateway::stop() {
  // Covers a gateway that never started and one already stopped, so the destructor may follow an
  // explicit stop().
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // 300 tries of 50 ms give the gateway about 15 seconds to end by itself. WNOHANG keeps each try
  // from blocking, and a successful waitpid also reaps the child.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // SIGKILL cannot be caught or ignored, so the wait that follows may block without a limit of its
  // own.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

}  // namespace gwtest
