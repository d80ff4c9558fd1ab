// Acknowledged commits survive a Patroni cluster's failovers. The three nodes
// (each with its etcd member) run in network namespaces of their own; this
// test runs in the clients' namespace. Eight writers on each of three paths
// insert their own keys: the C++ API's direct path (a host list with
// target_session_attrs=read-write), pggate with that list as its upstream, and
// pgbouncer in front of HAProxy, which follows Patroni's REST API. Meanwhile:
// the leader's postmaster is killed, a switchover runs, the leader's node
// crashes (Patroni and PostgreSQL killed), the next leader is frozen past the
// ttl, and the one after is cut off by a network partition past the ttl, then
// healed. Afterwards every acknowledged key is on the final leader, no failed
// key is, the unknown ones may be either. A reader measures how soon standbys
// (prefer-standby, load_balance_hosts=random) see commits. Prints the figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/ha/ha_clock.h"
#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using hatest::wallMs;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string exported(const std::string& env, const std::string& name) {
  const std::string key = "export " + name + "='";
  size_t at = env.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return env.substr(at, env.find('\'', at) - at);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// One libpq statement; "" when it succeeded, else the error.
std::string pq(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQerrorMessage(c);
    PQclear(r);
  }
  PQfinish(c);
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return error;
}

// When each node started taking writes, from "database system is ready to
// accept connections" (not the read-only one) in the Patroni logs, as wall ms.
std::vector<long long> primaryReadyTimes(const std::string& dir) {
  std::vector<long long> times;
  for (int n = 1; n <= 3; ++n) {
    std::ifstream log(dir + "/node" + std::to_string(n) + ".log");
    std::string line;
    while (std::getline(log, line)) {
      if (line.find("ready to accept connections") == std::string::npos) continue;
      struct tm tm {};
      const char* rest = strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
      if (rest == nullptr || *rest != '.') continue;
      times.push_back(static_cast<long long>(timegm(&tm)) * 1000 + std::atoi(rest + 1));
    }
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The lines of the three nodes' Patroni logs that hold the text, each with its node.
std::vector<std::string> linesInLogs(const std::string& dir, const std::string& text) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 3; ++n) {
    std::ifstream log(dir + "/node" + std::to_string(n) + ".log");
    std::string line;
    while (std::getline(log, line)) {
      if (line.find(text) != std::string::npos)
        lines.push_back("node" + std::to_string(n) + ": " + line);
    }
  }
  return lines;
}

struct Outcome {
  char kind;
  long long key;
  long long ms;
};

struct Path {
  const char* name;
  int firstWriter;  // writers firstWriter .. firstWriter+7, keys writer * 1e8 up
  std::string connection;
  std::vector<Outcome> outcomes;
};

struct Event {
  std::string what;
  long long at;
  bool leaderChange;  // a failover or switchover: another node leads after it
};

class PatroniCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pgha-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    ::chmod(base_.c_str(), 0755);
    dir_ = base_ + "/cluster";
    ASSERT_EQ(::geteuid(), 0u) << "the cluster's network namespaces need root (ip netns)";
    env_ = run("HA_NETNS=1 HA_DIR='" + dir_ +
               "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh start 2>" + base_ + "/start.log");
    started_ = true;
    const std::string ns = exported(env_, "HA_NETNS");
    ASSERT_FALSE(ns.empty()) << "the cluster did not start:\n" << readFile(base_ + "/start.log");
    // From here on this process and all it starts are clients in the cluster's network.
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0) << std::strerror(errno);
    ::close(fd);
    hosts_ = exported(env_, "HA_HOSTS");
    ports_ = exported(env_, "HA_PG_PORTS");
    const std::string list =
        "host=" + hosts_ + " port=" + ports_ + " dbname=postgres user=postgres";
    leaderInfo_ = list + " target_session_attrs=read-write connect_timeout=2";
    ASSERT_EQ(pq(leaderInfo_,
                 "create table ha_keys (k bigint primary key);"
                 "create role ha_pool login;"
                 "alter role ha_pool set bytea_output = 'escape';"
                 "alter role ha_pool set DateStyle = 'ISO';"
                 "alter role ha_pool set IntervalStyle = 'postgres';"
                 "grant select, insert on ha_keys to ha_pool"),
              "");
    std::string error;
    // libpq in pggate has no read timeout: a link to a node cut off would
    // hold its session until TCP gives up, unless the socket itself gives up.
    const std::string upstream =
        leaderInfo_ +
        " tcp_user_timeout=3000 keepalives_idle=1 keepalives_interval=1 keepalives_count=2";
    ASSERT_TRUE(gate_.start(PGGATE_BIN, upstream, {}, &error)) << error;
    // A login through pggate lasts as long as pggate's own walk through the
    // host list, 2 s for each node that does not answer: the client's
    // connect_timeout, which bounds its whole login, must leave room for it.
    paths_ = {
        {"direct (host list, read-write)", 1, leaderInfo_, {}},
        {"pggate (upstream: the host list)",
         11,
         "host=127.0.0.1 port=" + std::to_string(gate_.port()) +
             " dbname=postgres user=postgres connect_timeout=10",
         {}},
        {"pgbouncer -> HAProxy (REST /primary)",
         21,
         "host=127.0.0.1 port=" + exported(env_, "HA_POOL_PORT") +
             " dbname=postgres user=ha_pool connect_timeout=2",
         {}},
    };
    readInfo_ =
        list + " target_session_attrs=prefer-standby load_balance_hosts=random connect_timeout=2";
  }
  void TearDown() override {
    for (pid_t pid : children_) ::kill(pid, SIGKILL);
    gate_.stop();
    // The servers' and Patroni's logs outlive a failed run, beside the writers' files.
    if (HasFailure())
      run("cp '" + dir_ + "'/*.log '" + dir_ + "'/*.yml '" + base_ + "' 2>/dev/null");
    if (started_) cluster("stop");
    if (!HasFailure()) run("rm -rf '" + base_ + "'");
    else std::printf("kept for a look: %s\n", base_.c_str());
  }
  std::string cluster(const std::string& args) {
    return run("HA_DIR='" + dir_ + "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh " + args +
               " 2>&1");
  }
  // The leader's name ("" while there is none).
  std::string leader() {
    const std::string line = run(
        "HA_DIR='" + dir_ + "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh leader 2>/dev/null");
    return line.substr(0, line.find(' '));
  }
  // "" and the cluster's status on stdout when no other node leads within the time.
  std::string waitForLeaderOtherThan(const std::string& old, int seconds) {
    const long long until = wallMs() + seconds * 1000LL;
    while (wallMs() < until) {
      std::string now = leader();
      if (!now.empty() && now != old) return now;
      sleepSeconds(0.2);
    }
    std::printf("no leader other than '%s' within %d s:\n%s\n", old.c_str(), seconds,
                cluster("status").c_str());
    return "";
  }
  int pidIn(const std::string& file) {
    std::ifstream f(file);
    int pid = 0;
    f >> pid;
    return pid;
  }
  // Patroni, the postmaster and every process it started: a frozen or
  // crashed node is all of them, or its sessions would go on committing.
  std::vector<int> nodeProcesses(const std::string& node) {
    const int postmaster = pidIn(dir_ + "/" + node + "/data/postmaster.pid");
    std::vector<int> pids = {pidIn(dir_ + "/" + node + ".pid"), postmaster};
    std::istringstream in(run("ps -o pid= --ppid " + std::to_string(postmaster)));
    int pid;
    while (in >> pid) pids.push_back(pid);
    return pids;
  }
  void spawn(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    children_.push_back(pid);
  }
  std::vector<Outcome> readOutcomes(const std::string& file) {
    std::vector<Outcome> out;
    std::ifstream f(file);
    Outcome o{};
    while (f >> o.kind >> o.key >> o.ms) out.push_back(o);
    return out;
  }

  std::string base_, dir_, env_, hosts_, ports_, leaderInfo_, readInfo_;
  bool started_ = false;
  reltest::PrivateGateway gate_;
  std::vector<Path> paths_;
  std::vector<pid_t> children_;
};

TEST_F(PatroniCluster, AcknowledgedCommitsSurviveFailoversSwitchoverAndPartition) {
  constexpr int writersPerPath = 8;
  constexpr int limitSeconds = 400;  // the writers' own bound; they are stopped well before
  for (const Path& path : paths_) {
    for (int w = path.firstWriter; w < path.firstWriter + writersPerPath; ++w)
      spawn({HA_WRITER_BIN, path.connection, std::to_string(w), std::to_string(limitSeconds),
             base_ + "/writer" + std::to_string(w)});
  }
  spawn(
      {HA_READER_BIN, leaderInfo_, readInfo_, std::to_string(99 * 100000000LL), base_ + "/reader"});
  const long long start = wallMs();
  std::vector<Event> events;
  const std::string initial = leader();
  ASSERT_FALSE(initial.empty());
  auto tell = [&](const std::string& what) {
    std::printf("%6.1f s  %s; leader now: %s\n", (wallMs() - start) / 1000.0, what.c_str(),
                leader().c_str());
    std::fflush(stdout);
  };
  // Patroni notices a change within loop_wait; until then its REST API still
  // tells the state from before, so the wait starts after one loop.
  auto settle = [&](int seconds) {
    sleepSeconds(3);
    // On failure the script prints the members and the end of each sick node's log.
    const std::string out = cluster("wait-healthy " + std::to_string(seconds));
    EXPECT_TRUE(out.empty()) << "the cluster did not heal:\n" << out;
    sleepSeconds(4);
  };
  // A pooler pointed at one node by address (HA_FIXED_POOL_PORT, set up on
  // the first leader) cannot follow the leader: once another node leads, a
  // write through it fails while one through HAProxy's pooler lands.
  std::string fixedRefusal;
  auto checkFixedPooler = [&] {
    if (!fixedRefusal.empty() || leader() == initial || leader().empty()) return;
    const std::string fixed = "host=127.0.0.1 port=" + exported(env_, "HA_FIXED_POOL_PORT") +
                              " dbname=postgres user=postgres connect_timeout=2";
    const std::string followed = "host=127.0.0.1 port=" + exported(env_, "HA_POOL_PORT") +
                                 " dbname=postgres user=ha_pool connect_timeout=2";
    fixedRefusal = pq(fixed, "insert into ha_keys values (9800000001)");
    EXPECT_NE(fixedRefusal, "") << "a pooler fixed on the old leader wrote after a leader change";
    std::string landed = "?";
    for (int i = 0; i < 20 && !landed.empty(); ++i, sleepSeconds(0.5))
      landed = pq(followed, "insert into ha_keys values (9800000002)");
    EXPECT_EQ(landed, "") << "the pooler behind HAProxy did not reach the new leader";
    tell("pooler fixed on " + initial + ": \"" + fixedRefusal + "\"; the one behind HAProxy wrote");
  };

  sleepSeconds(6);
  tell("24 writers (8 per path) and the standby reader running");

  // 1. The leader's postmaster dies; Patroni restarts it in place.
  events.push_back({"kill -9 of the leader's postmaster", wallMs(), false});
  ASSERT_EQ(::kill(pidIn(dir_ + "/" + initial + "/data/postmaster.pid"), SIGKILL), 0);
  tell("killed the postmaster of " + initial);
  settle(60);
  events.back().leaderChange = leader() != initial;

  // 2. A planned switchover to the synchronous standby (the only one allowed to take over).
  std::string before = leader();
  std::string candidate;
  for (int i = 0; i < 50 && candidate.empty(); ++i, sleepSeconds(0.2))
    candidate =
        run("HA_DIR='" + dir_ + "' bash " PG_SOURCE_DIR "/scripts/ha-cluster.sh sync 2>/dev/null");
  ASSERT_FALSE(candidate.empty()) << "no synchronous standby";
  events.push_back({"planned switchover", wallMs(), true});
  const std::string switched = run("patronictl -c '" + dir_ + "/node1.yml' switchover --leader " +
                                   before + " --candidate " + candidate + " --force 2>&1");
  EXPECT_NE(waitForLeaderOtherThan(before, 30), "") << switched;
  tell("switchover from " + before + " to " + candidate);
  checkFixedPooler();
  settle(60);

  // 3. The leader's node crashes: Patroni and every server process killed at once.
  before = leader();
  events.push_back(
      {"crash of the leader's node (kill -9 of Patroni and PostgreSQL)", wallMs(), true});
  for (int pid : nodeProcesses(before)) ::kill(pid, SIGKILL);
  tell("crashed " + before);
  EXPECT_NE(waitForLeaderOtherThan(before, 40), "") << "no failover after the crash";
  tell("after the crash");
  checkFixedPooler();
  sleepSeconds(3);
  EXPECT_EQ(cluster("revive " + before), "");
  settle(120);
  tell("revived " + before);

  // 4. The leader freezes (SIGSTOP) past the ttl, then wakes as an old leader.
  before = leader();
  const std::vector<int> frozen = nodeProcesses(before);
  events.push_back({"SIGSTOP of the leader's node for 20 s", wallMs(), true});
  for (int pid : frozen) ::kill(pid, SIGSTOP);
  tell("froze " + before);
  sleepSeconds(20);
  for (auto it = frozen.rbegin(); it != frozen.rend(); ++it) ::kill(*it, SIGCONT);
  tell("woke " + before + " after 20 s");
  checkFixedPooler();
  settle(120);

  // 5. The leader is cut off from the other nodes and the clients past the ttl.
  before = leader();
  events.push_back({"network partition of the leader for 20 s", wallMs(), true});
  EXPECT_EQ(cluster("partition " + before), "");
  tell("cut off " + before);
  sleepSeconds(20);
  tell("before healing " + before);
  EXPECT_EQ(cluster("heal " + before), "");
  tell("healed " + before);
  checkFixedPooler();
  settle(120);
  const long long end = wallMs();
  const std::string archived = run("du -sm '" + dir_ + "/wal-archive' | cut -f1");

  for (pid_t pid : children_) ::kill(pid, SIGTERM);
  for (pid_t pid : children_) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer ended badly";
  }
  children_.clear();
  ASSERT_NE(waitForLeaderOtherThan("", 60), "");
  std::set<long long> present;
  {
    // Right after the last heal a node may still refuse logins or time out
    // under load (connect_timeout 2 s per host), so the final read retries.
    std::string why;
    bool read = false;
    for (const long long until = wallMs() + 60000; !read && wallMs() < until;) {
      PGconn* c = PQconnectdb(leaderInfo_.c_str());
      PGresult* r = PQexec(c, "select k from ha_keys");
      if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i) present.insert(std::atoll(PQgetvalue(r, i, 0)));
        read = true;
      } else {
        why = PQerrorMessage(c);
      }
      PQclear(r);
      PQfinish(c);
      if (!read) sleepSeconds(1);
    }
    ASSERT_TRUE(read) << "the leader could not be read within 60 s: " << why;
  }
  present.erase(9800000002);  // the pooler check's own row

  std::set<long long> attempted;
  std::vector<Outcome> all;
  for (Path& path : paths_) {
    for (int w = path.firstWriter; w < path.firstWriter + writersPerPath; ++w) {
      for (const Outcome& o : readOutcomes(base_ + "/writer" + std::to_string(w)))
        path.outcomes.push_back(o);
    }
    all.insert(all.end(), path.outcomes.begin(), path.outcomes.end());
  }
  for (const Outcome& o : readOutcomes(base_ + "/reader")) all.push_back(o);
  for (const Outcome& o : all) attempted.insert(o.key);

  const std::vector<long long> ready = primaryReadyTimes(dir_);
  int leaderChanges = 0;
  for (const Event& e : events) leaderChanges += e.leaderChange ? 1 : 0;
  std::printf(
      "\nPatroni 3.0, 3 nodes in network namespaces, etcd on each, synchronous_mode, ttl 10, "
      "loop_wait 2, retry_timeout 5; run %.0f s, %d leader changes; load average %s\n",
      (end - start) / 1000.0, leaderChanges, run("cut -d' ' -f1-3 /proc/loadavg").c_str());
  std::printf(
      "(figures taken on a shared machine under load; the writers set a 3 s read timeout)\n");
  // How the old leaders came back, and what the shared WAL archive that makes it work took.
  const std::vector<std::string> rewindErrors = linesInLogs(dir_, "pg_rewind: error:");
  std::printf("nodes rewound to rejoin: %zu, pg_rewind failed %zu times; WAL archive %s MB\n",
              linesInLogs(dir_, "pg_rewind exit code=0").size(),
              linesInLogs(dir_, "Failed to rewind from").size(), archived.c_str());
  for (size_t i = 0; i < rewindErrors.size() && i < 4; ++i)
    std::printf("  %s\n", rewindErrors[i].c_str());
  long lostAll = 0, storedAll = 0;
  for (const Path& path : paths_) {
    long acked = 0, failed = 0, unknown = 0, lost = 0, stored = 0;
    std::vector<long long> ackTimes;
    for (const Outcome& o : path.outcomes) {
      const bool there = present.count(o.key) > 0;
      if (o.kind == 'A') {
        ++acked;
        ackTimes.push_back(o.ms);
        if (!there) ++lost;
      } else if (o.kind == 'F') {
        ++failed;
        if (there) ++stored;
      } else {
        ++unknown;
      }
    }
    std::sort(ackTimes.begin(), ackTimes.end());
    std::printf("\n%s, %d writers:\n", path.name, writersPerPath);
    for (size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      const long long until = i + 1 < events.size() ? events[i + 1].at : end;
      // The longest time with no commit at all, and the first commit on a
      // primary that became ready after the event.
      long long gap = 0, previous = e.at;
      for (long long t : ackTimes) {
        if (t < e.at) continue;
        if (t > until) break;
        gap = std::max(gap, t - previous);
        previous = t;
      }
      auto readyAt = std::upper_bound(ready.begin(), ready.end(), e.at);
      char text[200];
      std::snprintf(text, sizeof text, "  %s: writes paused %.1f s", e.what.c_str(), gap / 1000.0);
      std::string line = text;
      if (readyAt != ready.end() && *readyAt < until) {
        auto first = std::upper_bound(ackTimes.begin(), ackTimes.end(), *readyAt);
        if (first != ackTimes.end() && *first < until) {
          std::snprintf(
              text, sizeof text,
              "; a primary took writes %.1f s after it, the first commit came %.2f s later "
              "(%.1f s after the event)",
              (*readyAt - e.at) / 1000.0, (*first - *readyAt) / 1000.0, (*first - e.at) / 1000.0);
          line += text;
        }
      }
      std::printf("%s\n", line.c_str());
    }
    std::printf(
        "  acknowledged %ld, failed %ld, unknown %ld; %ld acknowledged commits lost; "
        "%ld failed ones stored\n",
        acked, failed, unknown, lost, stored);
    // Why they failed, most common first: a refusal must be one the server
    // (or the pooler) gave before the statement could run.
    std::map<std::string, int> reasons;
    for (int w = path.firstWriter; w < path.firstWriter + writersPerPath; ++w) {
      std::ifstream f(base_ + "/writer" + std::to_string(w) + ".failed");
      std::string line;
      while (std::getline(f, line)) {
        const size_t key = line.find(' ');
        if (key != std::string::npos && !line.empty()) ++reasons[line.substr(key + 1)];
      }
    }
    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [text, count] : reasons) ranked.emplace_back(count, text);
    std::sort(ranked.rbegin(), ranked.rend());
    for (size_t i = 0; i < ranked.size() && i < 3; ++i)
      std::printf("    failed %d x: %s\n", ranked[i].first, ranked[i].second.c_str());
    EXPECT_GT(acked, 1000) << path.name;
    EXPECT_EQ(lost, 0) << path.name << ": acknowledged commits lost";
    EXPECT_EQ(stored, 0) << path.name << ": commits reported failed but stored";
    lostAll += lost;
    storedAll += stored;
  }
  std::printf("\n%ld acknowledged commits lost over all paths\n", lostAll);

  // The reader's own inserts count like the writers'; its reads give the bound.
  std::vector<long long> standbyMicros;
  std::map<std::string, int> perStandby;
  long unseen = 0;
  {
    std::ifstream f(base_ + "/reader.reads");
    char kind;
    std::string address;
    long long micros;
    while (f >> kind >> address >> micros) {
      if (kind != 'S') continue;
      ++perStandby[address];
      if (micros < 0) ++unseen;
      else standbyMicros.push_back(micros);
    }
  }
  for (const Outcome& o : readOutcomes(base_ + "/reader")) {
    const bool there = present.count(o.key) > 0;
    EXPECT_TRUE(o.kind != 'A' || there) << "the reader's acknowledged key " << o.key << " lost";
    EXPECT_TRUE(o.kind != 'F' || !there) << "the reader's failed key " << o.key << " stored";
  }
  std::sort(standbyMicros.begin(), standbyMicros.end());
  ASSERT_GT(standbyMicros.size(), 100u) << "too few reads on standbys to give a bound";
  auto at = [&](double q) {
    return standbyMicros[static_cast<size_t>(q * (standbyMicros.size() - 1))] / 1000.0;
  };
  std::string spread;
  for (const auto& [address, count] : perStandby)
    spread += " " + address + ": " + std::to_string(count);
  std::printf(
      "reads on standbys (prefer-standby, load_balance_hosts=random), %zu probes;%s\n"
      "  a commit was visible there after median %.2f ms, p99 %.2f ms, at most %.2f ms; "
      "%ld not seen within 10 s (a standby cut off with its leader)\n\n",
      standbyMicros.size() + unseen, spread.c_str(), at(0.5), at(0.99), at(1.0), unseen);
  EXPECT_GE(perStandby.size(), 2u) << "load_balance_hosts=random used one standby only";

  EXPECT_GE(leaderChanges, 4) << "fewer than 3 failovers and a switchover";
  EXPECT_EQ(lostAll, 0);
  EXPECT_EQ(storedAll, 0);
  EXPECT_NE(fixedRefusal, "") << "the fixed pooler was never tried after a leader change";
  // Keys are unique by the primary key; nothing but what the clients sent is there.
  for (long long k : present) {
    if (!attempted.count(k)) {
      ADD_FAILURE() << "key " << k << " on the leader that no client sent";
      break;
    }
  }
}

}  // namespace
