// Shared pieces of the gateway integration tests: fixture facts, logged-in clients, libpq, own gateways.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/integration/fixture/devdb_env.h"
#include "tests/integration/fixture/raw_client.h"

namespace gwtest {

// Loads the fixture's env file; a missing server fails every test.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env_, error)) << error;
  }

  // Connects to the fixture's gateway and logs in (trusted superuser unless told).
  ::testing::AssertionResult login(pgtest::RawClient& client, const std::string& user = "",
                                   const std::string& password = "", int port = 0);

  // Runs one text; fails with the client's error text when the reply breaks off.
  ::testing::AssertionResult run(pgtest::RawClient& client, const std::string& text,
                                 std::vector<pgtest::RawMessage>& reply);

  pgtest::DevDbEnv env_;
};

struct PqFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using DirectConn = std::unique_ptr<PGconn, PqFinish>;

// libpq straight to the server as the superuser (not through the gateway).
DirectConn connectDirect(const pgtest::DevDbEnv& env);

// The first column of the first row of a direct query, or "<error: ...>".
std::string directValue(PGconn* conn, const std::string& sql);

// A pggate of the test's own in front of the fixture's server, on a free port.
class PrivateGateway {
 public:
  PrivateGateway() = default;
  ~PrivateGateway();
  PrivateGateway(const PrivateGateway&) = delete;
  PrivateGateway& operator=(const PrivateGateway&) = delete;

  // Starts env.gatewayBin with --listen 127.0.0.1:0, the server as upstream, --verbose and
  // extra options; its log goes to logPath when given (else to this process's stderr).
  bool start(const pgtest::DevDbEnv& env, const std::vector<std::string>& extra,
             std::string& error, const std::string& logPath = "");
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // SIGTERM, then waits; answers the exit status (-1 when it had to be killed).
  int stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace gwtest
