// Shared pieces of the reliability tests against the real server: libpq
// straight to the server, plugin databases through the host runtime, child
// processes, a private pggate and a private cluster of the tests' own.
#pragma once
#include <libpq-fe.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "tests/integration/fixture/devdb_env.h"

namespace reltest {

using TextRows = std::vector<std::vector<std::optional<std::string>>>;

struct PqFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using PqConn = std::unique_ptr<PGconn, PqFinish>;

// libpq to a server; null with `error` set when it cannot connect.
PqConn connectDirect(const std::string& conninfo, std::string* error);

// One statement through libpq: whether it succeeded, its rows as text (none
// for NULL), and the server's error text.
struct PqOutcome {
  bool ok = false;
  TextRows rows;
  std::string error;
};
PqOutcome pq(PGconn* conn, const std::string& sql);
// The same with text parameters $1.. passed apart from the SQL (binary-safe).
PqOutcome pqParams(PGconn* conn, const std::string& sql, const std::vector<std::string>& params);

// The host runtime of this process, loaded once (null when the plugin cannot be loaded).
pghost::Runtime* runtime(std::string* error = nullptr);

// A PostgreSQLDatabase object connected through the plugin to host:port;
// an empty handle with `error` set when Connect fails.
pghost::Database connectPlugin(const std::string& host, int port, const std::string& database,
                               const std::string& user, std::string* error);

// Polls `done` every 20 ms until it answers true or `limit` has passed. For
// waiting on another process; the limit is a generous bound, not a measure.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A child process running a program; killed and reaped when the object ends.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Starts argv[0] with the arguments; its standard output and error go to
  // outputPath (appended), or stay this process's when empty.
  bool start(const std::vector<std::string>& argv, const std::string& outputPath, std::string* error);
  pid_t pid() const { return pid_; }
  void signal(int sig);
  // Waits for the end; answers the exit code, or 128 + signal number.
  int wait();
  bool running();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// Runs a bash script with the given variables set; answers its exit code.
// Output goes to outputPath (appended).
int runScript(const std::string& script, const std::vector<std::pair<std::string, std::string>>& vars,
              const std::string& outputPath);

// A pggate of the test's own, in front of `upstream` (a libpq conninfo).
class PrivateGateway {
 public:
  PrivateGateway() = default;
  ~PrivateGateway() { stop(); }
  PrivateGateway(const PrivateGateway&) = delete;
  PrivateGateway& operator=(const PrivateGateway&) = delete;
  bool start(const std::string& program, const std::string& upstream,
             const std::vector<std::string>& extra, std::string* error);
  int port() const { return port_; }
  pid_t pid() { return child_.pid(); }
  // Peak resident memory so far (VmHWM of /proc/<pid>/status) in kB; -1 when unreadable.
  long peakResidentKb() const;
  void kill(int sig) { child_.signal(sig); }
  // SIGTERM and wait; answers the exit code.
  int stop();
  const std::string& logPath() const { return log_; }

 private:
  Child child_;
  int port_ = 0;
  std::string log_;
  bool stopped_ = true;
};

// A private PostgreSQL cluster with its own pggate, made by scripts/devdb.sh in
// a folder of its own, for tests that restart the server.
class PrivateCluster {
 public:
  PrivateCluster() = default;
  ~PrivateCluster() { stop(); }
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;
  bool start(const std::string& gatewayProgram, std::string* error);
  const pgtest::DevDbEnv& env() const { return env_; }
  // pg_ctl restart of the server (fast shutdown), waiting until it accepts again.
  bool restartServer(std::string* error);
  void stop();

 private:
  std::string dir_;
  pgtest::DevDbEnv env_;
  bool running_ = false;
};

// The name of a table private to this test process.
std::string uniqueName(const std::string& stem);

}  // namespace reltest
