// Shared pieces of the scale tests and the many-clients benchmark: programs run
// as the server's user, a private pgbouncer, a primary with a streaming
// standby, a role that carries pggate's session settings, and memory readings.
#pragma once
#include <libpq-fe.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace scaletest {

// A program run as the `postgres` system user when this process is root (as
// itself otherwise), killed and reaped when the object ends. pgbouncer refuses
// to run as root.
class ServerChild {
 public:
  ServerChild() = default;
  ~ServerChild();
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;
  // Output (standard output and error) is appended to outputPath.
  [[nodiscard]] bool start(const std::vector<std::string>& argv, const std::string& outputPath,
                           std::string* error);
  bool running();
  void signal(int sig);
  // SIGTERM, then SIGKILL after a few seconds; answers the exit code (128 + signal).
  int stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// A pgbouncer of the test's own on 127.0.0.1 (no local socket), in front of
// the server at 127.0.0.1:serverPort, trusting the listed users.
class Pgbouncer {
 public:
  enum class Mode { Session, Transaction };
  Pgbouncer() = default;
  ~Pgbouncer() { stop(); }
  Pgbouncer(const Pgbouncer&) = delete;
  Pgbouncer& operator=(const Pgbouncer&) = delete;
  [[nodiscard]] bool start(int serverPort, Mode mode, int serverConnections, int maxClients,
                           const std::vector<std::string>& users, std::string* error);
  int port() const { return port_; }
  pid_t pid() const { return child_.pid(); }
  void stop();

 private:
  ServerChild child_;
  std::string dir_;
  int port_ = 0;
};

// A primary and a streaming standby made by replica_pair.sh in a folder of
// their own; both removed when the object ends.
class ReplicaPair {
 public:
  ReplicaPair() = default;
  ~ReplicaPair() { stop(); }
  ReplicaPair(const ReplicaPair&) = delete;
  ReplicaPair& operator=(const ReplicaPair&) = delete;
  [[nodiscard]] bool start(std::string* error);
  int primaryPort() const { return primaryPort_; }
  int standbyPort() const { return standbyPort_; }
  const std::string& database() const { return database_; }
  const std::string& superuser() const { return superuser_; }
  // Each runs one command of the script and answers whether it succeeded.
  [[nodiscard]] bool stopPrimary(std::string* error) { return run("stop-primary", error); }
  [[nodiscard]] bool stopStandby(std::string* error) { return run("stop-standby", error); }
  [[nodiscard]] bool startStandby(std::string* error) { return run("start-standby", error); }
  [[nodiscard]] bool promote(std::string* error) { return run("promote", error); }
  void stop();

 private:
  bool run(const std::string& command, std::string* error);
  std::string dir_;
  int primaryPort_ = 0;
  int standbyPort_ = 0;
  std::string database_;
  std::string superuser_;
  bool running_ = false;
};

// Host programs (scale_worker) that each hold `connections` plugin
// connections through a gateway, started together; after go() each runs
// `rounds` of an insert and a checked select on every connection.
class WorkerFleet {
 public:
  struct Target {
    std::string host;
    int port = 0;
    std::string database;
    std::string user;
    std::string table;   // (worker int, conn int, round int, val text)
  };
  WorkerFleet() = default;
  ~WorkerFleet();
  WorkerFleet(const WorkerFleet&) = delete;
  WorkerFleet& operator=(const WorkerFleet&) = delete;
  [[nodiscard]] bool start(const std::string& workerProgram, const Target& target, int workers,
                           int connections, int rounds, std::string* error);
  // Waits until every worker holds all its connections; false (error set) when
  // one failed or `seconds` passed.
  [[nodiscard]] bool awaitConnected(int seconds, std::string* error);
  void go();
  // Waits for every worker; answers the failures (empty when all were right).
  std::string finish();

 private:
  std::vector<pid_t> pids_;
  std::vector<std::string> outputs_;
};

// The statement that makes a fleet's table.
std::string fleetTableSql(const std::string& table);

// Creates a login role (dropping an older one of that name) with pggate's
// session settings set on it, so that they hold through a pooler that passes
// no session options. Answers false with error set.
[[nodiscard]] bool createPooledRole(PGconn* superuser, const std::string& role, std::string* error);

// The settings pggate verifies on a server of 12 or later, as name and value for ALTER ROLE ... SET.
const std::vector<std::pair<std::string, std::string>>& pooledRoleSettings();

// Resident memory of a process now (VmRSS) and at its peak (VmHWM), in kB; -1 when unreadable.
long residentKb(pid_t pid);
long peakResidentKb(pid_t pid);
// Threads of a process (from /proc/PID/status); -1 when unreadable.
long threadCount(pid_t pid);

// The whole text of a file (empty when unreadable).
std::string readFile(const std::string& path);
// A fresh path under $TMPDIR (or /tmp) that names this process.
std::string tempPath(const std::string& stem);

}  // namespace scaletest
