// pggate as a service: settings from --config, a reload on SIGHUP that keeps
// connected clients, the statistics line, and a bounded stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/integration/fixture/devdb_env.h"
#include "tests/integration/fixture/raw_client.h"
#include "tests/integration/reliability/reliability_fixture.h"
#include "tests/integration/scale/scale_fixture.h"

namespace {

using reltest::PrivateGateway;
using reltest::waitUntil;

// Bound on the stop, as the systemd unit's TimeoutStopSec allows.
constexpr int kStopBoundSeconds = 10;

// Owns one settings file for a test and removes it when the object ends. Declare it before the
// gateway that reads it, as the reload test does: locals are destroyed in reverse order, so the
// file outlives the gateway that may still reread it.
class ConfigFile {
 public:
  ConfigFile() : path_(scaletest::tempPath("pggate-service") + ".conf") {}
  ~ConfigFile() { std::remove(path_.c_str()); }
  // Replaces the whole file, so a setting that is to survive the next reload has to be written
  // again. The temporary stream closes at the end of the statement, which puts the text on disk
  // before the caller sends SIGHUP.
  void write(const std::string& text) { std::ofstream(path_) << text; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The numbers of the last statistics line of a log, by name.
std::map<std::string, long> lastStats(const std::string& log) {
  // Stays empty when no statistics line has been logged yet. Callers that poll read missing names
  // through operator[], which gives 0, and so go on waiting.
  std::map<std::string, long> figures;
  const std::size_t at = log.rfind("stats: ");
  if (at == std::string::npos) return figures;
  // Skips the 7 characters of "stats: " and stops before the line end, so "stats: clients=4
  // queries=5" gives clients 4 and queries 5. On a last line without a newline the count is larger
  // than the rest, and substr cuts it at the end of the log.
  std::istringstream line(log.substr(at + 7, log.find('\n', at) - at - 7));
  std::string pair;
  while (line >> pair) {
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) figures[pair.substr(0, eq)] = std::atol(pair.c_str() + eq + 1);
  }
  return figures;
}

// Sends expected as the select's own expression and looks for it in a data row (type 'D'), so a
// true answer means the value went to the server and back. The other messages of the reply are
// passed over.
bool selectOne(pgtest::RawClient& c, const std::string& expected) {
  std::vector<pgtest::RawMessage> reply;
  if (!c.query("select " + expected, reply)) return false;
  for (const auto& m : reply) {
    if (m.type == 'D' && !m.values.empty() && m.values[0] == expected) return true;
  }
  return false;
}

TEST(Service, ReloadTakesNewSettingsForNewClientsAndKeepsConnectedOnes) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  ConfigFile config;
  const std::string upstream = "upstream = host=127.0.0.1 port=" + std::to_string(env.upstreamPort) + "\n";
  config.write("# the listen address and upstream come from the test's command line\n"
               "max-clients = 2\nstats-interval = 1\n");
  PrivateGateway gate;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort),
                         {"--config", config.path()}, &error))
      << error;

  // a and b log in before the first reload and stay connected through both, which is what shows
  // that a reload leaves open sessions alone. c is the client that meets the limit of 2.
  pgtest::RawClient a, b, c;
  for (pgtest::RawClient* client : {&a, &b}) {
    ASSERT_TRUE(client->connect("127.0.0.1", gate.port()) && client->login(env.database, env.superuser))
        << client->error();
  }
  // The TCP connection itself succeeds; the limit shows only at login, where the client gets the
  // message.
  ASSERT_TRUE(c.connect("127.0.0.1", gate.port()));
  EXPECT_FALSE(c.login(env.database, env.superuser));
  EXPECT_NE(c.error().find("at most 2"), std::string::npos) << c.error();
  c.close();

  // A refused reload changes nothing: the old limit still holds.
  config.write("max-clients = lots\n");
  gate.kill(SIGHUP);
  // The signal returns before the gateway has acted on it, so the log is polled. The refusal must
  // be seen before c tries again, or that login could run ahead of the reload and prove nothing.
  ASSERT_TRUE(waitUntil([&] { return scaletest::readFile(gate.logPath()).find("reload refused") != std::string::npos; },
                        std::chrono::seconds(10)));
  EXPECT_NE(scaletest::readFile(gate.logPath()).find("--max-clients wants a number"), std::string::npos);
  ASSERT_TRUE(c.connect("127.0.0.1", gate.port()));
  EXPECT_FALSE(c.login(env.database, env.superuser));
  c.close();

  // A new limit; the listen address and upstream of the command line win over the file's.
  config.write("max-clients = 4\nstats-interval = 1\nlisten = 127.0.0.1:1\n" + upstream);
  gate.kill(SIGHUP);
  ASSERT_TRUE(waitUntil([&] { return scaletest::readFile(gate.logPath()).find("reloaded the settings") != std::string::npos; },
                        std::chrono::seconds(10)));
  // Both old sessions answer after the accepted reload. Different numbers for each client keep
  // their replies apart.
  EXPECT_TRUE(selectOne(a, "11")) << a.error();
  EXPECT_TRUE(selectOne(b, "12")) << b.error();
  pgtest::RawClient d;
  // These two logins take the total from 2 to 4, which the old limit would have refused.
  for (pgtest::RawClient* client : {&c, &d}) {
    ASSERT_TRUE(client->connect("127.0.0.1", gate.port()) && client->login(env.database, env.superuser))
        << client->error();
    EXPECT_TRUE(selectOne(*client, "13")) << client->error();
  }
  std::vector<pgtest::RawMessage> reply;
  // The statement fails on the server, yet query() has to answer true: the exchange completed,
  // with the error as its reply. It is the one error and the fifth query of the figures below.
  ASSERT_TRUE(d.query("select * from no_such_table_here", reply));

  // The statistics line counts what happened: 4 clients now, 3 refused, 4 queries and one error.
  std::map<std::string, long> stats;
  // The lambda fills the outer map, so the checks that follow read the same statistics line that
  // ended the wait. The five queries are one each from a, b and c and two from d.
  ASSERT_TRUE(waitUntil([&] {
    stats = lastStats(scaletest::readFile(gate.logPath()));
    return stats["clients"] == 4 && stats["queries"] >= 5;
  }, std::chrono::seconds(10))) << scaletest::readFile(gate.logPath());
  // Accepted counts the logins of a, b, c and d; the two refusals are c's attempts before and
  // after the refused reload.
  EXPECT_EQ(stats["accepted"], 4);
  EXPECT_EQ(stats["refusals"], 2);
  EXPECT_EQ(stats["errors"], 1);
  EXPECT_GT(stats["bytes_in"], 0);
  EXPECT_GT(stats["bytes_out"], 0);
  std::printf("statistics line: %s\n", scaletest::readFile(gate.logPath()).substr(
      scaletest::readFile(gate.logPath()).rfind("stats: ")).c_str());
}

TEST(Service, StopsOnSigtermWithinItsBoundTellingEveryClient) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  PrivateGateway gate;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort), {}, &error))
      << error;
  constexpr int idleClients = 8;
  std::vector<std::unique_ptr<pgtest::RawClient>> idle;
  for (int i = 0; i < idleClients; ++i) {
    idle.push_back(std::make_unique<pgtest::RawClient>());
    ASSERT_TRUE(idle.back()->connect("127.0.0.1", gate.port()) &&
                idle.back()->login(env.database, env.superuser))
        << idle.back()->error();
  }
  pgtest::RawClient busy;
  ASSERT_TRUE(busy.connect("127.0.0.1", gate.port()) && busy.login(env.database, env.superuser));
  // Only sends: waiting for the reply would hold the test for the 60 seconds of the sleep.
  ASSERT_TRUE(busy.sendQuery("select pg_sleep(60)"));
  // Gives the query time to reach the server, so that SIGTERM finds it running.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Taken before the signal, so the measured time covers the messages to the clients, the closing
  // of their connections and the exit of the process.
  const auto start = std::chrono::steady_clock::now();
  gate.kill(SIGTERM);
  for (auto& client : idle) {
    // An idle client has asked for nothing, so the error it reads here was sent by the gateway
    // unprompted, and the close must follow it.
    pgtest::RawMessage m;
    ASSERT_TRUE(client->readMessage(m)) << client->error();
    EXPECT_EQ(m.type, 'E');
    EXPECT_NE(m.text.find("shutting down"), std::string::npos) << m.text;
    EXPECT_TRUE(client->waitForClose());
  }
  EXPECT_TRUE(busy.waitForClose()) << "the client inside a query is closed too";
  const int code = gate.stop();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("stop with %d idle clients and one inside a query: %.3f s (bound %d s)\n", idleClients,
              seconds, kStopBoundSeconds);
  EXPECT_EQ(code, 0);
  EXPECT_LT(seconds, kStopBoundSeconds);

  // The query was cancelled: nothing of it is left running on the server.
  reltest::PqConn direct = reltest::connectDirect(env.upstream, &error);
  // This connection goes straight to the server, as the gateway has already ended.
  ASSERT_NE(direct, nullptr) << error;
  EXPECT_TRUE(waitUntil([&] {
    // The counting statement does not count itself, because its own text is longer than the text
    // it compares with. PostgreSQL keeps showing the last query of an idle session, so reaching 0
    // needs the session to be gone, not merely done with the sleep.
    reltest::PqOutcome o = reltest::pq(direct.get(),
        "select count(*) from pg_stat_activity where query = 'select pg_sleep(60)'");
    return o.ok && o.rows.size() == 1 && o.rows[0][0] == std::string("0");
  }, std::chrono::seconds(10)));
}

}  // namespace
