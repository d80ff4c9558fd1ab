// pggate as a service: settings from --config, a reload on SIGHUP that keeps
// connected clients, the statistics line, and a bounded stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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

// Holds a path, not yet a file: nothing exists there until write() runs, so a test writes its
// first settings before it starts a gateway with --config. Later rewrites go to the same path,
// where the gateway looks again on SIGHUP.
class ConfigFile {
 public:
  ConfigFile() : path_(scaletest::tempPath("pggate-service") + ".conf") {}
  ~ConfigFile() { std::remove(path_.c_str()); }
  // Replaces the whole text, so a setting left out is gone from the file. The temporary stream
  // closes at the end of the statement, which puts the text in place before a SIGHUP on the next
  // line.
  void write(const std::string& text) { std::ofstream(path_) << text; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The numbers of the last statistics line of a log, by name.
std::map<std::string, long> lastStats(const std::string& log) {
  // A log ending in "stats: clients=4 queries=5" gives clients 4 and queries 5. Without such a
  // line the map is empty and a caller indexing it reads 0, so a wait loop tries again.
  std::map<std::string, long> figures;
  const std::size_t at = log.rfind("stats: ");
  if (at == std::string::npos) return figures;
  // 7 is the length of "stats: ". With no newline yet, find answers npos, the count stays huge and
  // substr runs to the end of the text.
  std::istringstream line(log.substr(at + 7, log.find('\n', at) - at - 7));
  std::string pair;
  while (line >> pair) {
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) figures[pair.substr(0, eq)] = std::atol(pair.c_str() + eq + 1);
  }
  return figures;
}

// Looks for the literal it sent in the first column of a DataRow ('D'), so expected must print
// just as it is written: "11" passes, while "011" would come back as 11 and fail. An error reply
// has no such row and answers false.
bool selectOne(pgtest::RawClient& c, const std::string& expected) {
  std::vector<pgtest::RawMessage> reply;
  if (!c.query("select " + expected, reply)) return false;
  for (const auto& m : reply) {
    if (m.type == 'D' && !m.values.empty() && m.values[0] == expected) return true;
  }
  return false;
}

// The steps build on each other: a and b fill the limit of 2 and stay connected through both
// reloads, c is turned away twice, then c and d fill the new limit of 4. The statistics at the end
// count this, so an added client or query changes the expected figures.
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

  pgtest::RawClient a, b, c;
  for (pgtest::RawClient* client : {&a, &b}) {
    ASSERT_TRUE(client->connect("127.0.0.1", gate.port()) && client->login(env.database, env.superuser))
        << client->error();
  }
  ASSERT_TRUE(c.connect("127.0.0.1", gate.port()));
  EXPECT_FALSE(c.login(env.database, env.superuser));
  EXPECT_NE(c.error().find("at most 2"), std::string::npos) << c.error();
  c.close();

  // A refused reload changes nothing: the old limit still holds.
  config.write("max-clients = lots\n");
  gate.kill(SIGHUP);
  // The log is searched from its start, so each wait needs a text that no earlier step has
  // written. The refusal and the later success are logged in different words, which keeps the two
  // reloads apart.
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
  EXPECT_TRUE(selectOne(a, "11")) << a.error();
  EXPECT_TRUE(selectOne(b, "12")) << b.error();
  pgtest::RawClient d;
  for (pgtest::RawClient* client : {&c, &d}) {
    ASSERT_TRUE(client->connect("127.0.0.1", gate.port()) && client->login(env.database, env.superuser))
        << client->error();
    EXPECT_TRUE(selectOne(*client, "13")) << client->error();
  }
  std::vector<pgtest::RawMessage> reply;
  // query() answers true although the table doesn't exist, because the error comes inside the
  // reply. This is the one error in the figures below.
  ASSERT_TRUE(d.query("select * from no_such_table_here", reply));

  // The statistics line counts what happened: 4 clients now, 3 refused, 4 queries and one error.
  std::map<std::string, long> stats;
  // Five queries: 11 on a, 12 on b, 13 on c and on d, and the failing one. A line written before
  // these steps holds lower figures, so the wait goes on until the latest line has caught up, and
  // stats keeps that line for the checks.
  ASSERT_TRUE(waitUntil([&] {
    stats = lastStats(scaletest::readFile(gate.logPath()));
    return stats["clients"] == 4 && stats["queries"] >= 5;
  }, std::chrono::seconds(10))) << scaletest::readFile(gate.logPath());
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
  // 60 s is far over the 10 s bound, so a gateway that waited for the query to end would fail the
  // test. The pause after it gives the query time to reach the server; without it SIGTERM could
  // find this client idle.
  ASSERT_TRUE(busy.sendQuery("select pg_sleep(60)"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto start = std::chrono::steady_clock::now();
  gate.kill(SIGTERM);
  for (auto& client : idle) {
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
  ASSERT_NE(direct, nullptr) << error;
  EXPECT_TRUE(waitUntil([&] {
    // The text of this statement begins with select count(*), so it doesn't count itself. The view
    // also keeps the last query of an idle session, so 0 means no session is left whose latest
    // statement was the sleep. A cancelled query may take a moment to end, hence the retries.
    reltest::PqOutcome o = reltest::pq(direct.get(),
        "select count(*) from pg_stat_activity where query = 'select pg_sleep(60)'");
    return o.ok && o.rows.size() == 1 && o.rows[0][0] == std::string("0");
  }, std::chrono::seconds(10)));
}

// What a command printed on its standard output ("" when it could not run).
std::string outputOf(const std::string& command) {
  std::string out;
  // popen runs the command through the shell, so the quotes and redirections of the curl calls
  // work. The exit status is dropped: a curl that fails shows as empty or short text.
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  ::pclose(p);
  return out;
}

// The value of one metric line (`name value`) of a Prometheus text; -1 when absent.
double metricOf(const std::string& text, const std::string& name) {
  // The newline in front keeps "# TYPE pggate_clients gauge" from matching, and the blank behind
  // keeps out longer names with the same start. The value begins name.size() + 2 after the match,
  // 15 for the 13 characters of pggate_logins. A metric on the very first line of the text isn't
  // found.
  const std::size_t at = text.find("\n" + name + " ");
  // -1 and not 0, so a check that a metric equals 0 fails when the metric is missing.
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + name.size() + 2);
}

TEST(Service, MetricsListenerServesTheCountersInPrometheusText) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  PrivateGateway gate;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort),
                         {"--metrics-listen", "0"}, &error))
      << error;
  const std::string prefix = "pggate metrics on http://127.0.0.1:";
  int port = 0;
  // The option asks for port 0, so the system picks a free port and the log tells which. port
  // stays 0, and the wait goes on, until that line is there.
  ASSERT_TRUE(waitUntil([&] {
    const std::string log = scaletest::readFile(gate.logPath());
    const std::size_t at = log.find(prefix);
    if (at != std::string::npos) port = std::atoi(log.c_str() + at + prefix.size());
    return port > 0;
  }, std::chrono::seconds(10))) << scaletest::readFile(gate.logPath());

  pgtest::RawClient a, b;
  ASSERT_TRUE(a.connect("127.0.0.1", gate.port()) && a.login(env.database, env.superuser));
  ASSERT_TRUE(selectOne(a, "7")) << a.error();
  std::vector<pgtest::RawMessage> reply;
  ASSERT_TRUE(a.query("select * from no_such_table_here", reply));
  ASSERT_TRUE(b.connect("127.0.0.1", gate.port()));   // still logging in

  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  std::string text;
  // connect() can return before the gateway has accepted b, so the scrape is repeated. The checks
  // below read the last text fetched here.
  ASSERT_TRUE(waitUntil([&] {
    text = outputOf("curl -s --max-time 5 " + url + "/metrics");
    return metricOf(text, "pggate_logins") == 1;
  }, std::chrono::seconds(10))) << "curl gave: " << text;
  EXPECT_EQ(metricOf(text, "pggate_clients"), 2);
  EXPECT_EQ(metricOf(text, "pggate_accepted_total"), 2);
  EXPECT_GE(metricOf(text, "pggate_queries_total"), 2);
  EXPECT_EQ(metricOf(text, "pggate_errors_total"), 1);
  EXPECT_EQ(metricOf(text, "pggate_refusals_total"), 0);
  EXPECT_GT(metricOf(text, "pggate_client_received_bytes_total"), 0);
  EXPECT_GT(metricOf(text, "pggate_client_sent_bytes_total"), 0);
  // The output buffers idle clients keep: small, and there.
  EXPECT_GE(metricOf(text, "pggate_held_bytes"), 0);
  EXPECT_LT(metricOf(text, "pggate_held_bytes"), 1 << 20);
  EXPECT_GT(metricOf(text, "pggate_cpu_seconds_total"), 0);
  EXPECT_EQ(metricOf(text, "pggate_cleartext_network"), 0);
  EXPECT_NE(text.find("# TYPE pggate_queries_total counter\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# TYPE pggate_clients gauge\n"), std::string::npos) << text;
  EXPECT_EQ(outputOf("curl -s -o /dev/null -w '%{http_code}' --max-time 5 " + url + "/other"), "404");
  // A scraper that connects and says nothing holds nothing up.
  pgtest::RawClient silent;
  // This connection stays open during the next scrape. Were the listener stuck on it, curl would
  // give up after 5 s, metricOf would answer -1 and the check for at least 2 would fail.
  ASSERT_TRUE(silent.connect("127.0.0.1", port));
  EXPECT_GE(metricOf(outputOf("curl -s --max-time 5 " + url + "/metrics"), "pggate_clients"), 2);
  EXPECT_TRUE(selectOne(a, "8")) << a.error();
}

// Opening a FIFO for reading blocks until a writer comes: a reload from one
// held the accept loop for good. It is refused, and clients keep coming in.
TEST(Service, AReloadFromANonRegularFileIsRefusedAndAcceptGoesOn) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  ConfigFile config;
  config.write("max-clients = 8\n");
  PrivateGateway gate;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort),
                         {"--config", config.path()}, &error))
      << error;
  // mkfifo fails when the path exists, so the regular file goes first. The gateway has started
  // from that file by now, so the reload is what meets the FIFO.
  std::remove(config.path().c_str());
  ASSERT_EQ(::mkfifo(config.path().c_str(), 0600), 0);
  gate.kill(SIGHUP);
  ASSERT_TRUE(waitUntil([&] {
    return scaletest::readFile(gate.logPath()).find("reload refused") != std::string::npos;
  }, std::chrono::seconds(5))) << scaletest::readFile(gate.logPath());
  EXPECT_NE(scaletest::readFile(gate.logPath()).find("is not a regular file"), std::string::npos);
  pgtest::RawClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", gate.port()) && c.login(env.database, env.superuser))
      << c.error();
  EXPECT_TRUE(selectOne(c, "9")) << c.error();
  std::remove(config.path().c_str());   // the ConfigFile's removal finds nothing
}

}  // namespace
