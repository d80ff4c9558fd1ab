// Faults against the real server, met by a host program through the plugin:
// the server session terminated mid-result, the server restarted, pggate
// killed mid-result, a peer that accepts and never answers, and clients that
// vanish. Each gives a clear error, and the host program connects again and
// goes on; a vanished client leaves no session on the server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using namespace reltest;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A select whose rows the server makes one per millisecond, 20000 of them:
// long enough to be cut in the middle, with a marker to find its session.
std::string slowSelect(const std::string& marker) {
  return "select /* " + marker + " */ g, pg_sleep(0.001) is null as s from generate_series(1, 20000) g";
}

// Sessions on the server whose current or last query holds the marker.
int sessionsWith(PGconn* direct, const std::string& marker, const std::string& state = "") {
  std::string sql = "select count(*) from pg_stat_activity where pid <> pg_backend_pid() and query like $1";
  std::vector<std::string> params = {"%" + marker + "%"};
  if (!state.empty()) {
    sql += " and state = $2";
    params.push_back(state);
  }
  PqOutcome r = pqParams(direct, sql, params);
  return r.ok && !r.rows.empty() && r.rows[0][0] ? std::atoi(r.rows[0][0]->c_str()) : -1;
}

// Checks what a cut-short select delivered: its rows are the first ones, in
// order, and it says it is not complete.
void expectFirstRowsAndAnError(pghost::Database& db, std::unique_ptr<pghost::RecordSet> rs) {
  EXPECT_NE(db.errorCode(), 0) << "the cut is reported";
  EXPECT_NE(db.errorMessage(), "");
  if (rs == nullptr) return;
  int32_t expected = 1;
  while (rs->next()) {
    ASSERT_EQ(rs->value(0).integer(), expected) << "rows arrive whole and in order";
    ++expected;
  }
  EXPECT_LT(expected - 1, 20000) << "the select was cut short";
}

// The host program goes on: a new connection through `port` answers.
void expectReconnects(const pgtest::DevDbEnv& env, int port) {
  std::string error;
  pghost::Database again = connectPlugin(env.gatewayHost, port, env.database, env.superuser, &error);
  ASSERT_TRUE(again) << error;
  std::unique_ptr<pghost::RecordSet> rs = again.select("select 41 + 1");
  ASSERT_NE(rs, nullptr) << again.errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).integer(), 42);
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    direct = connectDirect(env.upstream, &error);
    ASSERT_NE(direct, nullptr) << error;
    ASSERT_NE(runtime(&error), nullptr) << error;
  }
  pgtest::DevDbEnv env;
  PqConn direct;
};

TEST_F(Faults, ServerSessionTerminatedMidResult) {
  std::string error;
  pghost::Database db = connectPlugin(env.gatewayHost, env.gatewayPort, env.database, env.superuser, &error);
  ASSERT_TRUE(db) << error;
  const std::string marker = uniqueName("terminated_mid_result");
  std::atomic<bool> terminated{false};
  std::thread killer([&] {
    std::string why;
    PqConn side = connectDirect(env.upstream, &why);
    if (side == nullptr) return;
    if (!waitUntil([&] { return sessionsWith(side.get(), marker, "active") == 1; }, seconds(30))) return;
    std::this_thread::sleep_for(milliseconds(500));   // let some rows through first
    PqOutcome r = pqParams(side.get(),
                           "select pg_terminate_backend(pid) from pg_stat_activity where pid <> "
                           "pg_backend_pid() and query like $1",
                           {"%" + marker + "%"});
    terminated = r.ok;
  });
  std::unique_ptr<pghost::RecordSet> rs = db.select(slowSelect(marker));
  killer.join();
  ASSERT_TRUE(terminated) << "the session was never seen running";
  // The server's own text survives the close that follows it (it was replaced
  // by code 1000, "exec - backend closed abnormally").
  EXPECT_EQ(db.errorCode(), 1004) << db.errorMessage();
  // (What the gateway's libpq saw: "terminating connection ..." or "server closed the connection".)
  EXPECT_NE(db.errorMessage().find("connection"), std::string::npos) << db.errorMessage();
  EXPECT_NE(db.errorMessage(), "exec - backend closed abnormally\n");
  expectFirstRowsAndAnError(db, std::move(rs));
  // The broken database stays broken, with a clear error, and never hangs.
  EXPECT_FALSE(db.execute("select 1"));
  EXPECT_NE(db.errorMessage(), "");
  expectReconnects(env, env.gatewayPort);
}

TEST_F(Faults, ServerRestartedThenConnectWorksAgain) {
  PrivateCluster cluster;
  std::string error;
  ASSERT_TRUE(cluster.start(env.gatewayBin, &error)) << error;
  const pgtest::DevDbEnv& own = cluster.env();
  pghost::Database db = connectPlugin(own.gatewayHost, own.gatewayPort, own.database, own.superuser, &error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(db.execute("create table survives (n int)"));
  ASSERT_TRUE(db.execute("insert into survives values (7)"));

  ASSERT_TRUE(cluster.restartServer(&error)) << error;

  // The old session went with the server: a clear error, no hang, no crash.
  std::unique_ptr<pghost::RecordSet> rs = db.select("select n from survives");
  EXPECT_NE(db.errorCode(), 0);
  EXPECT_NE(db.errorMessage(), "");
  if (rs != nullptr) {
    EXPECT_FALSE(rs->next());
  }
  EXPECT_FALSE(db.execute("select 1"));

  // Connect on the same object works again, and the committed row is there.
  ASSERT_TRUE(db.connect()) << db.errorMessage();
  rs = db.select("select n from survives");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).integer(), 7);
  expectReconnects(own, own.gatewayPort);
}

TEST_F(Faults, GatewayKilledMidResult) {
  PrivateGateway gate;
  std::string error;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort), {}, &error))
      << error;
  pghost::Database db = connectPlugin(env.gatewayHost, gate.port(), env.database, env.superuser, &error);
  ASSERT_TRUE(db) << error;
  const std::string marker = uniqueName("gateway_killed");
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    std::string why;
    PqConn side = connectDirect(env.upstream, &why);
    if (side == nullptr) return;
    if (!waitUntil([&] { return sessionsWith(side.get(), marker, "active") == 1; }, seconds(30))) return;
    std::this_thread::sleep_for(milliseconds(500));
    gate.kill(SIGKILL);
    killed = true;
  });
  std::unique_ptr<pghost::RecordSet> rs = db.select(slowSelect(marker));
  killer.join();
  ASSERT_TRUE(killed) << "the select was never seen running";
  expectFirstRowsAndAnError(db, std::move(rs));
  EXPECT_EQ(db.errorCode(), 1000) << db.errorMessage();
  EXPECT_FALSE(db.execute("select 1"));
  EXPECT_EQ(db.errorCode(), 1000);

  // The server ends the session the dead gateway left, once it writes to it.
  EXPECT_TRUE(waitUntil([&] { return sessionsWith(direct.get(), marker) == 0; }, seconds(60)))
      << "the server session of the killed gateway is still there";
  // A new gateway, and the host program goes on.
  PrivateGateway next;
  ASSERT_TRUE(next.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort), {}, &error))
      << error;
  expectReconnects(env, next.port());
}

// A listening socket nobody ever answers on; the kernel still completes connections.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() {
    stop_ = true;
    if (answerer_.joinable()) answerer_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // Accepts one client, reads its startup packet, lets it in without a
  // password, and then reads whatever it sends without ever answering.
  void authenticateThenFallSilent() {
    answerer_ = std::thread([this] {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      size_t got = 0;
      while (got < 296) {
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      const char ok[5] = {'R', 0, 0, 0, 0};
      if (write(client, ok, sizeof ok) != static_cast<ssize_t>(sizeof ok)) return;
      while (!stop_) {
        timeval tick{0, 100000};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        if (read(client, buffer, sizeof buffer) == 0) break;
      }
      close(client);
    });
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread answerer_;
  std::atomic<bool> stop_{false};
};

TEST_F(Faults, SilentPeerEndsWithTheReadTimeout) {
  pghost::Runtime* rt = runtime();
  rt->setReadTimeout(milliseconds(800));
  struct Restore {
    pghost::Runtime* rt;
    ~Restore() { rt->setReadTimeout(milliseconds(0)); }
  } restore{rt};

  // Silent from the start: the startup exchange gets no request.
  SilentPeer never;
  ASSERT_GT(never.port(), 0);
  std::string error;
  pghost::Database db = connectPlugin("127.0.0.1", never.port(), "db", "user", &error);
  EXPECT_FALSE(db);
  EXPECT_EQ(error, "Error getting authentication request");

  // Silent after letting the client in: the query ends as a broken connection.
  SilentPeer afterLogin;
  afterLogin.authenticateThenFallSilent();
  pghost::Database quiet = connectPlugin("127.0.0.1", afterLogin.port(), "db", "user", &error);
  ASSERT_TRUE(quiet) << error;
  EXPECT_EQ(quiet.select("select 1"), nullptr);
  EXPECT_EQ(quiet.errorCode(), 1000);
  EXPECT_EQ(quiet.errorMessage(), "exec - backend closed abnormally\n");

  // The host program goes on with a real server.
  expectReconnects(env, env.gatewayPort);
}

struct VanishCase {
  const char* name;
  const char* mode;    // what the client is doing when it is killed
  const char* state;   // the state its server session is seen in first
};

TEST_F(Faults, VanishedClientLeavesNoSessionBehind) {
  const std::string table = uniqueName("vanish");
  ASSERT_TRUE(pq(direct.get(), "create table " + table + " (worker int, seq int, val text)").ok);
  const VanishCase cases[] = {
      {"idle in a transaction", "idle", "idle in transaction"},
      {"inside a long query", "busy", "active"},
  };
  for (const VanishCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = uniqueName(std::string("vanish_") + c.mode);
    const std::string output = "/tmp/" + marker + ".out";
    Child client;
    std::string error;
    ASSERT_TRUE(client.start({RELIABILITY_WORKER_BIN, "hold", env.gatewayHost, std::to_string(env.gatewayPort),
                              env.database, env.superuser, table, marker, c.mode},
                             output, &error))
        << error;
    ASSERT_TRUE(waitUntil([&] { return sessionsWith(direct.get(), marker, c.state) == 1; }, seconds(30)))
        << "the client's session never showed up as " << c.state;
    client.signal(SIGKILL);
    EXPECT_EQ(client.wait(), 128 + SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return sessionsWith(direct.get(), marker) == 0; }, seconds(30)))
        << "a session of the vanished client is still on the server";
    // Its transaction went with it.
    PqOutcome rows = pqParams(direct.get(), "select count(*) from " + table + " where val = $1", {marker});
    ASSERT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.rows[0][0], "0");
    std::remove(output.c_str());
  }
  pq(direct.get(), "drop table " + table);
}

}  // namespace
