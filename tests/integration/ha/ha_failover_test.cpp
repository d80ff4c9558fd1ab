// Acknowledged commits survive a Patroni cluster's failovers: eight writers on
// the C++ API's direct path (a host list with target_session_attrs=read-write)
// insert their own keys while the leader's postmaster is killed, a planned
// switchover runs, and the next leader is frozen (SIGSTOP) past the ttl and
// woken again. Afterwards every acknowledged key is on the final leader, no
// failed key is, and the unknown ones may be either. Prints the figures.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string exported(const std::string& env, const std::string& name) {
  const std::string key = "export " + name + "='";
  size_t at = env.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return env.substr(at, env.find('\'', at) - at);
}

class PatroniCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pgha-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    ::chmod(base_.c_str(), 0755);
    dir_ = base_ + "/cluster";
    env_ = run("HA_DIR='" + dir_ + "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh start 2>" +
               base_ + "/start.log");
    ports_ = exported(env_, "HA_PG_PORTS");
    ASSERT_FALSE(ports_.empty()) << "the cluster did not start:\n" << run("cat " + base_ + "/start.log");
    connection_ = "host=127.0.0.1,127.0.0.1,127.0.0.1 port=" + ports_ +
                  " dbname=postgres user=postgres target_session_attrs=read-write connect_timeout=2";
    ASSERT_TRUE(sql("create table ha_keys (k bigint primary key)")) << connection_;
  }
  void TearDown() override {
    run("HA_DIR='" + dir_ + "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh stop 2>/dev/null");
    run("rm -rf '" + base_ + "'");
  }
  bool sql(const std::string& text) {
    PGconn* c = PQconnectdb(connection_.c_str());
    PGresult* r = PQexec(c, text.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    PQfinish(c);
    return ok;
  }
  std::set<long long> keysOnLeader() {
    std::set<long long> keys;
    PGconn* c = PQconnectdb(connection_.c_str());
    PGresult* r = PQexec(c, "select k from ha_keys");
    for (int i = 0; i < PQntuples(r); ++i) keys.insert(std::atoll(PQgetvalue(r, i, 0)));
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return keys;
  }
  // The leader's name and port, as the REST API tells them ("" while there is none).
  std::string leader() {
    std::string out = run("HA_DIR='" + dir_ + "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh leader 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string waitForLeaderOtherThan(const std::string& old, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
      std::string now = leader();
      if (!now.empty() && now != old) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "";
  }
  std::string nodeOf(const std::string& leaderLine) { return leaderLine.substr(0, leaderLine.find(' ')); }
  int postmasterPid(const std::string& node) {
    std::ifstream f(dir_ + "/" + node + "/data/postmaster.pid");
    int pid = 0;
    f >> pid;
    return pid;
  }
  // The postmaster and every process it started (backends, walsenders): a
  // frozen node is all of them, or its sessions would go on committing.
  std::vector<int> serverProcesses(const std::string& node) {
    const int postmaster = postmasterPid(node);
    std::vector<int> pids = {postmaster};
    std::string list = run("ps -o pid= --ppid " + std::to_string(postmaster));
    std::istringstream in(list);
    int pid;
    while (in >> pid) pids.push_back(pid);
    return pids;
  }
  int patroniPid(const std::string& node) {
    std::ifstream f(dir_ + "/" + node + ".pid");
    int pid = 0;
    f >> pid;
    return pid;
  }

  std::string base_, dir_, env_, ports_, connection_;
};

struct Outcome {
  char kind;
  long long key;
  long ms;
};

TEST_F(PatroniCluster, AcknowledgedCommitsSurviveKillSwitchoverAndFreeze) {
  constexpr int writers = 8;
  constexpr int seconds = 95;
  std::vector<pid_t> children;
  const auto start = Clock::now();
  for (int w = 1; w <= writers; ++w) {
    const std::string file = base_ + "/writer" + std::to_string(w);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(HA_WRITER_BIN, HA_WRITER_BIN, connection_.c_str(), std::to_string(w).c_str(),
              std::to_string(seconds).c_str(), file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children.push_back(pid);
  }
  auto sinceStart = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  std::map<std::string, long> events;
  // What a person watching sees: each step and who leads after it.
  auto tell = [&](const std::string& what) {
    std::printf("%6.1f s  %s; leader now: %s\n", sinceStart() / 1000.0, what.c_str(), leader().c_str());
    std::fflush(stdout);
  };

  std::this_thread::sleep_for(std::chrono::seconds(6));
  const std::string first = leader();
  ASSERT_FALSE(first.empty());
  tell("8 writers running");
  events["kill -9 of the leader's postmaster"] = sinceStart();
  ASSERT_EQ(::kill(postmasterPid(nodeOf(first)), SIGKILL), 0);
  tell("killed the postmaster of " + nodeOf(first));
  const std::string second = waitForLeaderOtherThan(first, 15);
  tell("after the kill");
  // Patroni may restart the killed postmaster and keep leading: that is a
  // failover of the server alone. Either way writes must resume.
  std::this_thread::sleep_for(std::chrono::seconds(12));

  const std::string before = leader();
  ASSERT_FALSE(before.empty());
  // In synchronous mode only the synchronous standby may take over.
  std::string candidate = run("HA_DIR='" + dir_ + "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh sync 2>/dev/null");
  while (!candidate.empty() && candidate.back() == '\n') candidate.pop_back();
  ASSERT_FALSE(candidate.empty()) << "no synchronous standby";
  events["planned switchover"] = sinceStart();
  std::string switched = run("patronictl -c '" + dir_ + "/node1.yml' switchover --leader " +
                             nodeOf(before) + " --candidate " + candidate + " --force 2>&1");
  EXPECT_NE(waitForLeaderOtherThan(before, 30), "") << switched;
  tell("switchover from " + nodeOf(before) + " to " + candidate);
  std::this_thread::sleep_for(std::chrono::seconds(10));

  const std::string frozen = leader();
  ASSERT_FALSE(frozen.empty());
  const int patroni = patroniPid(nodeOf(frozen));
  const std::vector<int> server = serverProcesses(nodeOf(frozen));
  events["SIGSTOP of the leader (patroni and every server process) for 20 s"] = sinceStart();
  ::kill(patroni, SIGSTOP);
  for (int pid : server) ::kill(pid, SIGSTOP);
  tell("froze " + nodeOf(frozen) + " (SIGSTOP of patroni and its server)");
  std::this_thread::sleep_for(std::chrono::seconds(20));
  for (int pid : server) ::kill(pid, SIGCONT);
  ::kill(patroni, SIGCONT);
  tell("woke " + nodeOf(frozen) + " after 20 s");

  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer ended badly";
  }
  // The cluster settles on one leader before the keys are read.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ASSERT_NE(waitForLeaderOtherThan("", 60), "");

  std::vector<Outcome> outcomes;
  for (int w = 1; w <= writers; ++w) {
    std::ifstream f(base_ + "/writer" + std::to_string(w));
    Outcome o{};
    while (f >> o.kind >> o.key >> o.ms) outcomes.push_back(o);
  }
  const std::set<long long> present = keysOnLeader();
  long acked = 0, failed = 0, unknown = 0, lost = 0, stored = 0;
  for (const Outcome& o : outcomes) {
    const bool there = present.count(o.key) > 0;
    if (o.kind == 'A') {
      ++acked;
      if (!there) ++lost;
    } else if (o.kind == 'F') {
      ++failed;
      if (there) ++stored;
    } else {
      ++unknown;
    }
  }
  // The longest pause in acknowledged commits (all writers together) after
  // each event, up to the next: how long writes were unavailable. A writer
  // on a frozen leader waits as long as it is frozen (no read timeout set).
  std::vector<long> ackTimes;
  for (const Outcome& o : outcomes)
    if (o.kind == 'A') ackTimes.push_back(o.ms);
  std::sort(ackTimes.begin(), ackTimes.end());
  std::printf("\nPatroni cluster, 3 nodes, synchronous_mode, ttl 10, loop_wait 2; %d writers, %d s\n",
              writers, seconds);
  for (const auto& [what, at] : events) {
    // Up to the next event, so that one pause is not counted twice.
    long until = at + 40000;
    for (const auto& [other, when] : events)
      if (when > at && when < until) until = when;
    long gap = 0, previous = at;
    for (long t : ackTimes) {
      if (t < at) continue;
      if (t > until) break;
      gap = std::max(gap, t - previous);
      previous = t;
    }
    std::printf("  %s: writes paused %.1f s at most\n", what.c_str(), gap / 1000.0);
  }
  std::printf("  acknowledged %ld, failed %ld, unknown %ld; %ld acknowledged commits lost; "
              "%ld failed ones stored\n\n", acked, failed, unknown, lost, stored);
  EXPECT_GT(acked, 1000);
  EXPECT_EQ(lost, 0) << "acknowledged commits lost";
  EXPECT_EQ(stored, 0) << "commits reported failed but stored";
  // Keys are unique by the primary key; nothing but the writers' keys is there.
  EXPECT_LE(present.size(), static_cast<size_t>(acked + unknown));
}

}  // namespace
