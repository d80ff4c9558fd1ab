// Programs as the server's user, the private pgbouncer, the replica pair, the pooled role.
#include "tests/integration/scale/scale_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace scaletest {
namespace {

// Starts, watches and ends the processes the scale tests depend on, and prepares the role and
// table they use. Long-lived programs are forked, polled until they answer, then stopped and
// reaped, while short commands are run to their end. A process id above zero marks a child not yet
// reaped; it becomes -1 on reaping, and that value guards the signals sent later. Fleet callers go
// through start, awaitConnected, go and finish in that order, and the workers report through
// output files that are read here.
constexpr int kStopWaitMs = 5000;
constexpr int kStartWaitMs = 20000;

bool isRoot() { return geteuid() == 0; }

// Answers the server user's ids; false when there is none.
bool serverUser(uid_t& uid, gid_t& gid) {
  const passwd* pw = getpwnam("postgres");
  if (pw == nullptr) return false;
  uid = pw->pw_uid;
  gid = pw->pw_gid;
  return true;
}

// Serves two ends: a port that accepts is already taken when one is being chosen, and is ready
// when a start is awaited.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Draws from 20000 to 49999; a draw of 60012 gives 20012. The seed mixes process id and clock so
// that concurrent test processes seldom follow the same sequence.
int randomPort() {
  static std::mt19937 random(static_cast<unsigned>(getpid()) ^
                             static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return 20000 + static_cast<int>(random() % 30000);
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// The folder and the files in it become the server user's.
void giveToServerUser(const std::string& dir) {
  uid_t uid;
  gid_t gid;
  // Only root can give files away; an ordinary user already owns the folder and runs the programs
  // as itself.
  if (!isRoot() || !serverUser(uid, gid)) return;
  const std::string script = "chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " '" + dir + "'";
  if (std::system(script.c_str()) != 0) {
    // The start that follows reports what the server user cannot read.
  }
}

// In a forked child: standard output and error to `outputPath` (opened with
// `mode`, O_APPEND or O_TRUNC), standard input from /dev/null.
void redirectChild(const std::string& outputPath, int mode) {
  const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | mode, 0600);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  const int in = open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
}

// In a forked child: runs argv[0] with argv; never returns.
[[noreturn]] void execChild(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null pointer.
  raw.push_back(nullptr);
  execv(raw[0], raw.data());
  // Reached only when execv failed. _exit skips the exit handlers and the buffered output copied
  // from the parent, which exit would run and flush a second time.
  _exit(127);
}

int runCommand(const std::vector<std::string>& argv, const std::string& outputPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    redirectChild(outputPath, O_APPEND);
    execChild(argv);
  }
  if (pid < 0) return -1;
  int status = 0;
  // A signal can interrupt the wait; without the retry, status would stay 0 and read as success.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL (9) answers 137, following the shell's convention.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long statusField(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::size_t length = std::strlen(field);
  std::string line;
  while (std::getline(status, line)) {
    // For "VmRSS:" a line such as "VmRSS:   5120 kB" gives 5120: atol skips the blanks and stops
    // at the unit. A process that is gone has no such line and gives -1.
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
  }
  return -1;
}

}  // namespace

// A file that cannot be opened reads as empty text, so callers may poll for one that a child has
// yet to create.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only makes up a name and creates nothing. The process id separates test processes and the serial
// separates calls, as in /tmp/scale-worker-4321-7.
std::string tempPath(const std::string& stem) {
  const char* dir = std::getenv("TMPDIR");
  static int serial = 0;
  return std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/" + stem + "-" +
         std::to_string(getpid()) + "-" + std::to_string(++serial);
}

long residentKb(pid_t pid) { return statusField(pid, "VmRSS:"); }
long peakResidentKb(pid_t pid) { return statusField(pid, "VmHWM:"); }
long threadCount(pid_t pid) { return statusField(pid, "Threads:"); }

// ---- programs as the server's user ---------------------------------------------------

ServerChild::~ServerChild() {
  // The wait after SIGKILL keeps the child from staying behind as a zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ServerChild::start(const std::vector<std::string>& argv, const std::string& outputPath,
                        std::string* error) {
  uid_t uid = 0;
  gid_t gid = 0;
  // Looked up before the fork, where a missing user can still be reported as text.
  if (isRoot() && !serverUser(uid, gid)) {
    if (error) *error = "running as root needs the postgres system user";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    redirectChild(outputPath, O_APPEND);
    // The groups must change before the user: after setuid the process no longer has the right to
    // change them. Exit code 126 tells this failure from a failed exec, 127.
    if (isRoot() && (setgid(gid) != 0 || initgroups("postgres", gid) != 0 || setuid(uid) != 0)) {
      _exit(126);
    }
    // After the change of user, which clears it: a test that dies leaves nothing running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execChild(argv);
  }
  if (pid_ < 0) {
    if (error) *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // True says only that the fork worked; a program that could not be executed shows later, when
  // running() turns false.
  return true;
}

bool ServerChild::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG the answer is 0 while the child lives, and its id once it has ended. That call
  // also reaps it, so the id is dropped at once: the system may give it to another process.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

void ServerChild::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

int ServerChild::stop() {
  // A child already reaped is not signalled again; the status kept from its end is answered, so
  // stop() can be repeated.
  if (pid_ <= 0) return status_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // running() sets the id to -1 on reaping, so a positive id here means the child outlasted the 5
  // seconds after SIGTERM.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = 128 + SIGKILL;
  }
  return status_;
}

// ---- pgbouncer -------------------------------------------------------------------------

bool Pgbouncer::start(int serverPort, Mode mode, int serverConnections, int maxClients,
                      const std::vector<std::string>& users, std::string* error) {
  dir_ = tempPath("scale-pgbouncer");
  if (mkdir(dir_.c_str(), 0700) != 0) {
    if (error) *error = "mkdir " + dir_ + ": " + std::strerror(errno);
    return false;
  }
  std::string userlist;
  // With auth_type trust pgbouncer asks for no password, but it still admits only the users listed
  // in this file.
  for (const std::string& u : users) userlist += "\"" + u + "\" \"\"\n";
  writeFile(dir_ + "/userlist.txt", userlist);
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int port = randomPort();
    // Another process may take the port between this check and pgbouncer's own bind, hence up to
    // ten attempts, each with a new port.
    if (accepts(port)) continue;
    std::ostringstream ini;
    // default_pool_size counts per user and database, while max_db_connections caps a database
    // across its users, so both are needed to hold the total. pgbouncer refuses startup parameters
    // it does not know unless they are listed as ignored; options is then dropped, which is why
    // session settings must come from the role.
    ini << "[databases]\n"
        << "* = host=127.0.0.1 port=" << serverPort << "\n"
        << "[pgbouncer]\n"
        << "listen_addr = 127.0.0.1\n"
        << "listen_port = " << port << "\n"
        << "unix_socket_dir =\n"
        << "listen_backlog = 4096\n"
        << "auth_type = trust\n"
        << "auth_file = " << dir_ << "/userlist.txt\n"
        << "pool_mode = " << (mode == Mode::Session ? "session" : "transaction") << "\n"
        << "default_pool_size = " << serverConnections << "\n"
        << "max_db_connections = " << serverConnections << "\n"
        << "max_client_conn = " << maxClients << "\n"
        << "ignore_startup_parameters = options, extra_float_digits\n"
        << "log_connections = 0\n"
        << "log_disconnections = 0\n"
        << "logfile = " << dir_ << "/pgbouncer.log\n";
    writeFile(dir_ + "/pgbouncer.ini", ini.str());
    // The folder was made with mode 0700, so under root pgbouncer could neither read its settings
    // nor write its log without this.
    giveToServerUser(dir_);
    if (!child_.start({"/usr/sbin/pgbouncer", dir_ + "/pgbouncer.ini"}, dir_ + "/pgbouncer.out", error)) {
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline && child_.running() && !accepts(port)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Both are asked again: an open port proves nothing if the child has died and another program
    // holds it.
    if (child_.running() && accepts(port)) {
      port_ = port;
      return true;
    }
    child_.stop();
  }
  if (error) {
    *error = "pgbouncer did not start: " + readFile(dir_ + "/pgbouncer.out") +
             readFile(dir_ + "/pgbouncer.log");
  }
  return false;
}

void Pgbouncer::stop() {
  child_.stop();
  // Removed only after the child has ended, as its log lives there; clearing the name makes a
  // second stop() do nothing.
  if (!dir_.empty()) {
    runCommand({"/bin/rm", "-rf", dir_}, "/dev/null");
    dir_.clear();
  }
}

// ---- the replica pair -------------------------------------------------------------------

bool ReplicaPair::run(const std::string& command, std::string* error) {
  // The log lies beside the folder because dir_ is just a name until the script's start command
  // has run.
  const std::string log = dir_ + "-" + command + ".log";
  const int code = runCommand({"/bin/bash", SCALE_REPLICA_SCRIPT, command, dir_}, log);
  const std::string output = readFile(log);
  std::remove(log.c_str());
  if (code != 0 && error) *error = "replica_pair.sh " + command + " failed (" + std::to_string(code) + "): " + output;
  return code == 0;
}

bool ReplicaPair::start(std::string* error) {
  dir_ = tempPath("scale-replicas");
  // Set before the script runs, so that a start that fails halfway is still cleaned up by stop().
  running_ = true;
  if (!run("start", error)) return false;
  std::ifstream env(dir_ + "/env");
  std::string line;
  while (std::getline(env, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "PRIMARY_PORT") primaryPort_ = std::atoi(value.c_str());
    if (key == "STANDBY_PORT") standbyPort_ = std::atoi(value.c_str());
    if (key == "DATABASE") database_ = value;
    if (key == "SUPERUSER") superuser_ = value;
  }
  // atoi turns a value that is no number into 0, so a garbled port is turned down here too.
  if (primaryPort_ <= 0 || standbyPort_ <= 0 || database_.empty()) {
    if (error) *error = "replica_pair.sh wrote no usable env in " + dir_;
    return false;
  }
  return true;
}

void ReplicaPair::stop() {
  if (!running_) return;
  // Cleared first, so the script's stop command runs at most once for each start.
  running_ = false;
  std::string ignored;
  run("stop", &ignored);
}

// ---- the worker fleet -------------------------------------------------------------------

std::string fleetTableSql(const std::string& table) {
  // The primary key makes a row inserted twice fail at the server instead of adding to the count.
  return "drop table if exists " + table + "; create table " + table +
         " (worker int, conn int, round int, val text, primary key (worker, conn, round))";
}

// Ends the workers that finish() did not collect, as when a failed assertion leaves the test
// early, and removes the output files.
WorkerFleet::~WorkerFleet() {
  for (pid_t pid : pids_) {
    if (pid <= 0) continue;  // reaped already: kill(-1) would reach every process we may signal
    ::kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (const std::string& path : outputs_) std::remove(path.c_str());
}

bool WorkerFleet::start(const std::string& workerProgram, const Target& target, int workers,
                        int connections, int rounds, std::string* error) {
  for (int w = 0; w < workers; ++w) {
    // Added in step with pids_, so the same index names a worker's process and its output in the
    // methods below.
    outputs_.push_back(tempPath("scale-worker") + ".out");
    const std::vector<std::string> argv = {workerProgram, target.host, std::to_string(target.port),
                                           target.database, target.user, target.table,
                                           std::to_string(w), std::to_string(connections),
                                           std::to_string(rounds)};
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Truncated so that text left at this path cannot pass for this worker's "connected" line.
      redirectChild(outputs_.back(), O_TRUNC);
      execChild(argv);
    }
    if (pid < 0) {
      if (error) *error = std::string("fork: ") + std::strerror(errno);
      return false;
    }
    pids_.push_back(pid);
  }
  return true;
}

bool WorkerFleet::awaitConnected(int seconds, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    std::size_t ready = 0;
    for (std::size_t w = 0; w < pids_.size(); ++w) {
      const std::string text = readFile(outputs_[w]);
      // A worker counts as ready by what it printed, even if it has ended since; finish() judges
      // how it ended.
      if (text.find("connected ") != std::string::npos) {
        ++ready;
        continue;
      }
      int status = 0;
      if (waitpid(pids_[w], &status, WNOHANG) == pids_[w]) {
        if (error) *error = "worker " + std::to_string(w) + " ended before it connected: " + text;
        // This worker is reaped, so go(), finish() and the destructor must pass over it.
        pids_[w] = -1;
        return false;
      }
    }
    if (ready == pids_.size()) return true;
    // Checked after a whole pass, so the workers are looked at least once however short the limit.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (error) *error = std::to_string(ready) + " of " + std::to_string(pids_.size()) +
                          " workers connected within " + std::to_string(seconds) + " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Call it after awaitConnected: the default action of SIGUSR1 ends a process, so a worker not yet
// prepared for it would die.
void WorkerFleet::go() {
  for (pid_t pid : pids_) {
    if (pid > 0) ::kill(pid, SIGUSR1);
  }
}

// Waits for every remaining worker with no time limit and answers the output of those that failed;
// an empty answer means success.
std::string WorkerFleet::finish() {
  std::string failures;
  for (std::size_t w = 0; w < pids_.size(); ++w) {
    if (pids_[w] <= 0) continue;
    int status = 0;
    while (waitpid(pids_[w], &status, 0) < 0 && errno == EINTR) {
    }
    pids_[w] = -1;
    const std::string text = readFile(outputs_[w]);
    // Exit code 0 alone is not enough: the worker must also have printed "done".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.find("done") == std::string::npos) {
      failures += "worker " + std::to_string(w) + ": " + text + "\n";
    }
  }
  // All entries are -1 by now, so the list empties and the destructor has only files left to
  // remove.
  pids_.erase(std::remove(pids_.begin(), pids_.end(), -1), pids_.end());
  return failures;
}

// ---- the pooled role ---------------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& pooledRoleSettings() {
  // What pggate verifies after login; literals need no setting (pggate
  // rewrites them) and client_encoding passes through the pooler.
  static const std::vector<std::pair<std::string, std::string>> settings = {
      {"bytea_output", "escape"}, {"DateStyle", "ISO"}, {"IntervalStyle", "postgres"}};
  return settings;
}

bool createPooledRole(PGconn* superuser, const std::string& role, std::string* error) {
  // drop owned fails for a role that is not there yet, hence the check.
  PGresult* r = PQexec(superuser, ("do $$ begin if exists (select from pg_roles where rolname = '" +
                                   role + "') then execute 'drop owned by " + role +
                                   "'; end if; end $$")
                                      .c_str());
  // This has to succeed first, because a role that owns objects or holds privileges cannot be
  // dropped below.
  const bool dropped = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!dropped) {
    if (error) *error = PQerrorMessage(superuser);
    return false;
  }
  std::string sql = "drop role if exists " + role + "; create role " + role + " login;";
  // Settings stored on the role are applied by the server at each login, so they hold on every
  // connection the pooler opens for it.
  for (const auto& [name, value] : pooledRoleSettings()) {
    sql += " alter role " + role + " set " + name + " = '" + value + "';";
  }
  // Statements sent in one PQexec call run as a single transaction, so a failing one leaves no
  // half-configured role behind.
  r = PQexec(superuser, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!ok && error) *error = PQerrorMessage(superuser);
  return ok;
}

}  // namespace scaletest
