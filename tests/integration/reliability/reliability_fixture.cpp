// libpq helpers, plugin connections, child processes, the private gateway and cluster.
#include "tests/integration/reliability/reliability_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace reltest {

// PQconnectdb hands back a connection object even when connecting failed, which is why the status
// decides here and the error text can still be read from that object. A null error pointer is
// allowed; the caller then learns of the failure only from the null result.
PqConn connectDirect(const std::string& conninfo, std::string* error) {
  PqConn conn(PQconnectdb(conninfo.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    if (error != nullptr) *error = PQerrorMessage(conn.get());
    return nullptr;
  }
  return conn;
}

namespace {

// Takes over the result and clears it, so callers must not touch it afterwards. A failed statement
// or one without rows has zero tuples, which leaves rows empty.
PqOutcome collect(PGresult* r) {
  PqOutcome out;
  ExecStatusType status = PQresultStatus(r);
  out.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!out.ok) out.error = PQresultErrorMessage(r);
  for (int i = 0; i < PQntuples(r); ++i) {
    out.rows.emplace_back();
    for (int j = 0; j < PQnfields(r); ++j) {
      // SQL NULL becomes nullopt and so stays distinct from an empty string.
      if (PQgetisnull(r, i, j)) out.rows.back().emplace_back(std::nullopt);
      else out.rows.back().emplace_back(std::string(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
    }
  }
  PQclear(r);
  return out;
}

}  // namespace

PqOutcome pq(PGconn* conn, const std::string& sql) { return collect(PQexec(conn, sql.c_str())); }

// Sends each parameter as text (format 0) and leaves the types to the server. For text, libpq
// ignores the lengths and reads up to the terminating zero, so a parameter must not contain a zero
// byte.
PqOutcome pqParams(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const std::string& p : params) {
    values.push_back(p.data());
    lengths.push_back(static_cast<int>(p.size()));
    formats.push_back(0);
  }
  return collect(PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                              values.data(), lengths.data(), formats.data(), 0));
}

// The load runs once per process, on the first call. A failure is kept too: later calls get null
// and the same error text without another attempt.
pghost::Runtime* runtime(std::string* error) {
  static std::string loadError;
  static pghost::Runtime* loaded = pghost::Runtime::load(pghost::LoadOptions{}, &loadError);
  if (loaded == nullptr && error != nullptr) *error = loadError;
  return loaded;
}

// Every failure returns an empty Database, which callers detect by testing it as a bool.
pghost::Database connectPlugin(const std::string& host, int port, const std::string& database,
                               const std::string& user, std::string* error) {
  pghost::Runtime* rt = runtime(error);
  if (rt == nullptr) return {};
  pghost::Database db = rt->newPostgreSQLDatabase(error);
  if (!db) return {};
  db.setHost(host);
  db.setPort(port);
  db.setDatabaseName(database);
  db.setUserName(user);
  if (!db.connect()) {
    if (error != nullptr) *error = db.errorMessage();
    return {};
  }
  return db;
}

// The condition is tested before the deadline, so it runs at least once even with a limit of zero.
// The wait can overrun the limit by one 20 ms sleep plus the time the condition itself takes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- child processes ------------------------------------------------------------

Child::~Child() {
  // The guard matters: after a reap pid_ is -1, and kill with -1 would signal every process the
  // user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

// True means only that the fork worked. A program that cannot be executed shows up later as exit
// code 127. argv[0] must be a path, since execv does not search PATH.
bool Child::start(const std::vector<std::string>& argv, const std::string& outputPath,
                  std::string* error) {
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  // raw points into the strings of args, so args must stay unchanged until execv.
  for (std::string& a : args) raw.push_back(&a[0]);
  raw.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // A parent that ends without its destructors (a failed assertion's exit,
    // a benchmark's die) leaves no child behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!outputPath.empty()) {
      // Appending keeps what the file already holds; a caller that wants only this run's output
      // removes the file first.
      int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
    }
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    execv(raw[0], raw.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  if (pid_ < 0) {
    if (error != nullptr) *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void Child::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Can be called repeatedly: once the child is reaped, the stored status is returned.
int Child::wait() {
  if (pid_ <= 0) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A death by signal is reported as in a shell: SIGKILL (9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

// Reaps the child when it has ended and keeps its status, so a later wait() still returns the real
// exit code.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

// Blocks until the script ends, with no time limit. The variables are set in the child only, so
// the test's own environment stays as it was. A failed fork gives -1.
int runScript(const std::string& script, const std::vector<std::pair<std::string, std::string>>& vars,
              const std::string& outputPath) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
    int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The same stem gives the same name throughout one process, so a test must drop its tables before
// another reuses the stem.
std::string uniqueName(const std::string& stem) {
  return stem + "_" + std::to_string(getpid());
}

// ---- the private gateway ------------------------------------------------------------

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string tempFile(const std::string& stem) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/" + stem + "-" +
         std::to_string(getpid()) + "-" + std::to_string(std::rand());
}

}  // namespace

// Listening on port 0 lets the system choose a free port, which is then read from the gateway's
// log.
bool PrivateGateway::start(const std::string& program, const std::string& upstream,
                           const std::vector<std::string>& extra, std::string* error) {
  log_ = tempFile("reliability-pggate") + ".log";
  std::vector<std::string> argv = {program, "--listen", "127.0.0.1:0", "--upstream", upstream};
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (!child_.start(argv, log_, error)) return false;
  stopped_ = false;
  const std::string prefix = "pggate listening on 127.0.0.1:";
  bool reported = waitUntil(
      [&] {
        std::string text = readFile(log_);
        size_t at = text.find(prefix);
        // Without the newline the port may be half written, 543 of 54321 for example. Until the
        // line is complete, waiting stops early only if the gateway has exited.
        if (at == std::string::npos || text.find('\n', at) == std::string::npos) return !child_.running();
        port_ = std::atoi(text.c_str() + at + prefix.size());
        return true;
      },
      std::chrono::seconds(20));
  if (!reported || port_ <= 0) {
    // The log is read before stop(), which deletes it.
    if (error != nullptr) *error = "pggate did not report its port; its output: " + readFile(log_);
    stop();
    return false;
  }
  return true;
}

// Must be called before stop(): once the process is reaped its status file is gone and the result
// is -1.
long PrivateGateway::peakResidentKb() const {
  std::ifstream status("/proc/" + std::to_string(child_.pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Allows 15 seconds for a clean end after SIGTERM, then kills, which yields 137. Further calls
// return 0, whatever the first one returned.
int PrivateGateway::stop() {
  if (stopped_) return 0;
  stopped_ = true;
  child_.signal(SIGTERM);
  bool ended = waitUntil([&] { return !child_.running(); }, std::chrono::seconds(15));
  if (!ended) child_.signal(SIGKILL);
  int code = child_.wait();
  std::remove(log_.c_str());
  return code;
}

// ---- the private cluster ---------------------------------------------------------------

bool PrivateCluster::start(const std::string& gatewayProgram, std::string* error) {
  dir_ = tempFile("reliability-devdb");
  const std::string log = dir_ + ".log";
  int code = runScript("exec bash \"$DEVDB\" start",
                       {{"DEVDB", RELIABILITY_DEVDB_SCRIPT}, {"PGDEV_DIR", dir_}, {"PGGATE_BIN", gatewayProgram}},
                       log);
  // Set before the result is checked, so that stop() also cleans up after a start that failed
  // halfway.
  running_ = true;
  std::string why;
  if (code != 0 || !pgtest::loadDevDbEnvFile(dir_ + "/env", env_, why)) {
    // On failure the log file stays on disk; why is empty when the script itself failed, because
    // the env file is then not read.
    if (error != nullptr) *error = "devdb.sh start failed (" + std::to_string(code) + "): " + why + "\n" + readFile(log);
    return false;
  }
  std::remove(log.c_str());
  return true;
}

// A fast shutdown ends open sessions instead of waiting for them, and -w returns only when the
// server is up again or 60 seconds have passed. Since pg_ctl refuses to run as root, the script
// switches to the postgres user in that case.
bool PrivateCluster::restartServer(std::string* error) {
  // The state file devdb.sh wrote names the server's files and programs.
  const std::string script =
      ". \"$PGDEV_DIR/state\"\n"
      "run() { if [ \"$(id -u)\" -eq 0 ]; then (cd / && runuser -u postgres -- \"$@\"); else \"$@\"; fi; }\n"
      "run \"$BINDIR/pg_ctl\" -D \"$RUNTIME/data\" -l \"$RUNTIME/server.log\" -m fast -w -t 60 restart";
  const std::string log = dir_ + "-restart.log";
  int code = runScript(script, {{"PGDEV_DIR", dir_}}, log);
  if (code != 0) {
    if (error != nullptr) *error = "pg_ctl restart failed (" + std::to_string(code) + "): " + readFile(log);
    return false;
  }
  std::remove(log.c_str());
  return true;
}

// Does nothing unless a start was attempted, and runs the stop script once per start. The script's
// exit code is ignored.
void PrivateCluster::stop() {
  if (!running_) return;
  running_ = false;
  const std::string log = dir_ + "-stop.log";
  runScript("exec bash \"$DEVDB\" stop", {{"DEVDB", RELIABILITY_DEVDB_SCRIPT}, {"PGDEV_DIR", dir_}}, log);
  std::remove(log.c_str());
}

}  // namespace reltest
