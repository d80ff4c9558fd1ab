// Many clients at once, and clients that vanish mid-query: answers stay separate, sessions go away.
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

class GatewayClients : public GatewayTest {};

// What one client of the crowd saw; empty when all was right.
std::string crowdMember(const pgtest::DevDbEnv& env, int id, std::atomic<int>& ready) {
  RawClient c;
  if (!c.connect(env.gatewayHost, env.gatewayPort)) return c.error();
  const bool withPassword = id % 2 == 1;
  const std::string user = withPassword ? env.pwUser : env.superuser;
  if (!c.login(env.database, user, withPassword ? env.pwPassword : "")) {
    return "login: " + c.error();
  }
  // Everyone logs in first, then all query at the same time.
  ++ready;
  while (ready.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string table = "crowd" + std::to_string(id);
  std::vector<RawMessage> reply;
  if (!c.query("create temp table " + table + "(n int, t text); insert into " + table +
                   " select g, repeat('" + std::to_string(id % 10) +
                   "', g) from generate_series(1, " + std::to_string(100 + id) + ") g",
               reply) ||
      pgtest::messageTypes(reply) != "PCPCII") {
    return "create: " + pgtest::messageTypes(reply) + " " + c.error();
  }
  for (int round = 0; round < 5; ++round) {
    if (!c.query("select current_user, count(*), sum(length(t)) from " + table +
                     "; select n, t from " + table + " order by n",
                 reply)) {
      return "select: " + c.error();
    }
    const int rows = 100 + id;
    if (pgtest::messageTypes(reply) != "PTDCPT" + std::string(rows, 'D') + "CII") {
      return "select types: " + pgtest::messageTypes(reply);
    }
    if (reply[2].values[0] != user || reply[2].values[1] != std::to_string(rows) ||
        reply[2].values[2] != std::to_string(rows * (rows + 1) / 2)) {
      return "wrong aggregate for client " + std::to_string(id);
    }
    for (int r = 0; r < rows; ++r) {
      const RawMessage& d = reply[6 + r];
      if (d.values[0] != std::to_string(r + 1) ||
          d.values[1] != std::string(r + 1, static_cast<char>('0' + id % 10))) {
        return "wrong row " + std::to_string(r) + " for client " + std::to_string(id);
      }
    }
  }
  c.sendTerminate();
  return {};
}

TEST_F(GatewayClients, TwentyClientsAtOnceGetTheirOwnAnswers) {
  std::vector<std::string> outcomes(20);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int id = 0; id < 20; ++id) {
    threads.emplace_back([&, id] {
      outcomes[id] = crowdMember(env_, id, ready);
      if (!outcomes[id].empty()) ready += 100;  // never keep the others waiting
    });
  }
  for (std::thread& t : threads) t.join();
  for (int id = 0; id < 20; ++id) EXPECT_EQ(outcomes[id], "") << "client " << id;
}

// Server sessions still running a query that holds the marker.
int sessionsWithMarker(PGconn* direct, const std::string& marker) {
  const std::string n = directValue(
      direct, "select count(*) from pg_stat_activity where pid <> pg_backend_pid() and query like '%" +
                  marker + "%'");
  return n.empty() || n[0] == '<' ? -1 : std::stoi(n);
}

// Polls until the count is zero; the bound only keeps a broken gateway from hanging the run.
bool sessionGone(PGconn* direct, const std::string& marker) {
  for (int i = 0; i < 600; ++i) {
    if (sessionsWithMarker(direct, marker) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(GatewayClients, ClientThatVanishesLeavesNoServerSessionBehind) {
  DirectConn direct = connectDirect(env_);
  ASSERT_EQ(PQstatus(direct.get()), CONNECTION_OK) << PQerrorMessage(direct.get());
  std::mt19937_64 random(std::random_device{}());
  struct Case {
    const char* name;
    std::string sql;   // %M% is replaced by a marker of this run
    int readMessages;  // how much of the reply the client reads before it vanishes
  } cases[] = {
      // generate_series in the select list streams; in FROM it would be materialized first.
      {"mid-result", "select generate_series(1, 100000000), repeat('z', 2000) /* %M% */", 50},
      {"while the server works", "select pg_sleep(600) /* %M% */", 0},
  };
  for (const Case& c : cases) {
    const std::string marker = "vanish_" + std::to_string(random());
    std::string sql = c.sql;
    sql.replace(sql.find("%M%"), 3, marker);
    RawClient client;
    ASSERT_TRUE(login(client));
    ASSERT_TRUE(client.sendQuery(sql));
    for (int i = 0; i < c.readMessages; ++i) {
      RawMessage m;
      ASSERT_TRUE(client.readMessage(m)) << c.name << ": " << client.error();
    }
    // The query is running on the server before the client goes.
    bool running = false;
    for (int i = 0; i < 600 && !running; ++i) {
      running = sessionsWithMarker(direct.get(), marker) == 1;
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(running) << c.name;
    client.close();
    EXPECT_TRUE(sessionGone(direct.get(), marker)) << c.name << ": the server session stayed";
  }
  // And the gateway serves on.
  RawClient after;
  ASSERT_TRUE(login(after));
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(after, "select 1", reply));
  EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
}

TEST_F(GatewayClients, ServerEndingTheSessionReachesTheClientAsAnError) {
  DirectConn direct = connectDirect(env_);
  ASSERT_EQ(PQstatus(direct.get()), CONNECTION_OK) << PQerrorMessage(direct.get());
  for (const bool duringQuery : {false, true}) {
    RawClient c;
    ASSERT_TRUE(login(c));
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(c, "select pg_backend_pid()", reply));
    ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
    const std::string pid = reply[2].values[0].value_or("0");
    if (duringQuery) {
      ASSERT_TRUE(c.sendQuery("select pg_sleep(600)"));
      // Wait until the sleep runs, so the end comes in the middle of it.
      bool sleeping = false;
      for (int i = 0; i < 600 && !sleeping; ++i) {
        sleeping = directValue(direct.get(), "select count(*) from pg_stat_activity where pid = " +
                                                 pid + " and query like '%pg_sleep(600)%'") == "1";
        if (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(sleeping);
    }
    ASSERT_EQ(directValue(direct.get(), "select pg_terminate_backend(" + pid + ")"), "t");
    // What follows is old-style text only, ending with an error, then the close.
    std::string types;
    std::string lastText;
    RawMessage m;
    while (c.readMessage(m)) {
      types.push_back(m.type);
      lastText = m.text;
    }
    EXPECT_EQ(c.error(), "the server closed the connection") << types;
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.find_first_not_of("NE"), std::string::npos) << types;
    EXPECT_EQ(types.back(), 'E') << types;
    EXPECT_EQ(lastText.back(), '\n') << lastText;
  }
}

}  // namespace
}  // namespace gwtest
