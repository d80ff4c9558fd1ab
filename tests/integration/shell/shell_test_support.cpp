// Subprocess and pseudo-terminal runs of pgshell for the integration tests.
#include "tests/integration/shell/shell_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace shelltest {

namespace {

// A file that cannot be opened reads as an empty string, so a child that never created its output
// looks like one that wrote nothing.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stream closes on return, so the text is on disk before runProgram forks the child that reads
// it.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// Applies the changes in the child, just before exec.
void applyEnv(const std::vector<EnvChange>& env) {
  for (const EnvChange& change : env) {
    // A bare name removes the variable; "PAGER=" sets it to an empty value. The split is at the
    // first '=', so a value may hold further ones.
    size_t equals = change.find('=');
    if (equals == std::string::npos) {
      ::unsetenv(change.c_str());
    } else {
      ::setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
    }
  }
}

// The result points into the caller's strings and owns nothing: both must stay alive and unchanged
// until exec. The null at the end is what execv stops at.
std::vector<char*> argv(const std::vector<std::string>& arguments, std::string& program) {
  std::vector<char*> out{program.data()};
  for (const std::string& argument : arguments) out.push_back(const_cast<char*>(argument.c_str()));
  out.push_back(nullptr);
  return out;
}

// Blocks until the child has ended and reaps it. A child killed by a signal gives -1, one whose
// exec failed gives the 127 of its _exit.
int exitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Variables of the developer's shell that would change what pgshell does.
const std::vector<EnvChange> neutralEnv = {"PGGATE_HOST", "PGGATE_PORT", "PGPLUGIN_PATH", "PAGER=",
                                           "LC_ALL=C.UTF-8"};

}  // namespace

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array. On failure
  // path_ stays empty, which the destructor and ShellProcess::start check.
  char pattern[] = "/tmp/pgshell-test.XXXXXX";
  const char* made = ::mkdtemp(pattern);
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::string command = "rm -rf '" + path_ + "'";
    int ignored = std::system(command.c_str());
    (void)ignored;
  }
}

ShellResult runShell(const std::vector<std::string>& arguments, const std::string& input,
                     const std::vector<EnvChange>& env) {
  return runProgram(PGSHELL_BIN, arguments, input, env);
}

ShellResult runProgram(std::string program, const std::vector<std::string>& arguments,
                       const std::string& input, const std::vector<EnvChange>& env) {
  // Files instead of pipes let the child write any amount while the parent only waits; nobody has
  // to drain its output. The directory goes away on return, after the results were read.
  TempDir files;
  std::string in = files.path() + "/in", out = files.path() + "/out", err = files.path() + "/err";
  writeFile(in, input);
  std::vector<char*> args = argv(arguments, program);
  pid_t pid = ::fork();
  if (pid == 0) {
    int inFd = ::open(in.c_str(), O_RDONLY);
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // Order matters: the caller's changes come last and win over the neutral ones. Both happen in
    // the child, so the test's own environment stays as it is.
    applyEnv(neutralEnv);
    applyEnv(env);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  ShellResult result;
  if (pid < 0) return result;
  result.status = exitStatus(pid);
  result.out = readFile(out);
  result.err = readFile(err);
  return result;
}

void ShellTest::SetUp() {
  std::string error;
  // The assertion leaves only this function. A derived SetUp has to check HasFatalFailure() before
  // it uses env_.
  ASSERT_TRUE(pgtest::loadDevDbEnv(env_, error)) << error;
}

std::vector<std::string> ShellTest::connectArgs(std::vector<std::string> more) const {
  std::vector<std::string> args = {"--host", env_.gatewayHost, "--port", std::to_string(env_.gatewayPort),
                                   "--dbname", env_.database, "--user", env_.superuser};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string ShellTest::tableName(const std::string& stem) const {
  // The process id keeps test runs side by side apart: "mark" in process 4711 becomes
  // "sh_mark_4711".
  return "sh_" + stem + "_" + std::to_string(::getpid());
}

// All commands go to one pgshell run, one -c each, in the order given. A failure is recorded as
// fatal but returns only from here, not from the calling test.
void ShellTest::setup(const std::vector<std::string>& commands) {
  std::vector<std::string> args = connectArgs();
  for (const std::string& command : commands) {
    args.push_back("-c");
    args.push_back(command);
  }
  ShellResult result = runShell(args);
  ASSERT_EQ(result.status, 0) << result.err;
}

std::string ShellTest::valueOf(const std::string& sql) {
  ShellResult result = runShell(connectArgs({"-At", "-c", sql}));
  // A failed run and an empty result look the same to the caller.
  if (result.status != 0) return "";
  std::string line = result.out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool ShellTest::waitForStatement(const std::string& marker) {
  // The marker is split so that this query's own text never holds it.
  size_t half = marker.size() / 2;
  // For "abcdef" the query holds '%abc' || 'def%', which the server joins to %abcdef%. The marker
  // goes in unescaped, so it must not contain a single quote.
  std::string sql = "select count(*) from pg_stat_activity where pid <> pg_backend_pid() and query like '%" +
                    marker.substr(0, half) + "' || '" + marker.substr(half) + "%'";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string count = valueOf(sql);
    // An empty count is a failed query; it is tried again like a zero until the deadline.
    if (!count.empty() && count != "0") return true;
    ::usleep(50 * 1000);
  }
  return false;
}

ShellProcess::~ShellProcess() {
  // Set only while a child has not been collected, as wait() resets it. The kill comes first
  // because exitStatus blocks.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    exitStatus(pid_);
  }
  if (input_ >= 0) ::close(input_);
}

bool ShellProcess::start(const std::vector<std::string>& arguments, const std::string& input,
                         const std::vector<EnvChange>& env) {
  int pipeFds[2];
  if (files_.path().empty() || ::pipe(pipeFds) != 0) return false;
  std::string out = files_.path() + "/out", err = files_.path() + "/err";
  std::string program = PGSHELL_BIN;
  std::vector<char*> args = argv(arguments, program);
  pid_ = ::fork();
  // The child has to close its copy of the write end, or its standard input would never reach end
  // of file.
  if (pid_ == 0) {
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(pipeFds[0], 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::close(pipeFds[1]);
    applyEnv(neutralEnv);
    applyEnv(env);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  // Stored before the fork result is checked, so the destructor closes it even when the fork
  // failed. It stays open after the input is written: the child sees end of file only once wait()
  // closes it.
  input_ = pipeFds[1];
  if (pid_ < 0) return false;
  size_t done = 0;
  // A write may take only part of the input, and blocks while the pipe is full until the child
  // reads.
  while (done < input.size()) {
    ssize_t n = ::write(input_, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ShellProcess::signal(int number) {
  // The guard matters: kill() takes 0 and -1 as whole groups of processes.
  if (pid_ > 0) ::kill(pid_, number);
}

ShellResult ShellProcess::wait(int* signal) {
  ShellResult result;
  if (signal) *signal = 0;
  // Closing the pipe first gives a pgshell that reads its standard input the end of file it may be
  // waiting for.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ <= 0) return result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    // The loop goes on after the kill, so the next waitpid collects the child; the caller then
    // gets status -1 and SIGKILL in *signal.
    if (std::chrono::steady_clock::now() >= deadline) ::kill(pid_, SIGKILL);
    ::usleep(10 * 1000);
  }
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (signal && WIFSIGNALED(status)) *signal = WTERMSIG(status);
  result.out = readFile(files_.path() + "/out");
  result.err = readFile(files_.path() + "/err");
  return result;
}

PtyShell::~PtyShell() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    exitStatus(pid_);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtyShell::start(const std::vector<std::string>& arguments, const std::vector<EnvChange>& env) {
  struct winsize size {};
  // The pager tests depend on this size: 60 rows or 250 columns overflow it, 40 rows fit.
  size.ws_row = 50;
  size.ws_col = 200;
  std::string program = PGSHELL_BIN;
  std::vector<char*> args = argv(arguments, program);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    applyEnv(neutralEnv);
    // Set before the caller's changes, so a test can still choose another TERM.
    applyEnv({"TERM=dumb"});
    applyEnv(env);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  return pid_ > 0;
}

// Returns once the terminal has taken the keys, not when pgshell has acted on them; a failed write
// shows only in the next waitFor.
void PtyShell::send(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Searches only behind the previous match, so one prompt cannot satisfy two calls. The echo of
// typed keys counts as output too. A failed call leaves mark_ where it was.
bool PtyShell::waitFor(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t found;
  // Looks before it reads: an earlier read may already have brought the text, and poll would then
  // wait for output that never comes.
  while ((found = output_.find(text, mark_)) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd ready {master_, POLLIN, 0};
    // Only the time left is passed on, so many small reads together still end within 60 seconds.
    int n = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buffer[4096];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<size_t>(got));
  }
  mark_ = found + text.size();
  return true;
}

// Does not ask pgshell to end; the caller sends Ctrl-D or \\q first. What is drained here joins
// output_, so tests can search the complete output afterwards.
int PtyShell::wait() {
  if (pid_ <= 0) return -1;  // never started, or waited for already: kill(-1) would reach every process
  // Drain what is left so that pgshell never blocks on a full terminal; the
  // terminal reports an error once pgshell has closed it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready {master_, POLLIN, 0};
    // A quiet second only leads back to the deadline check.
    if (::poll(&ready, 1, 1000) <= 0) continue;
    char buffer[4096];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    output_.append(buffer, static_cast<size_t>(got));
  }
  // Past the deadline pgshell may still be running, and exitStatus would block on it for good
  // without the kill.
  if (std::chrono::steady_clock::now() >= deadline) ::kill(pid_, SIGKILL);
  int status = exitStatus(pid_);
  pid_ = -1;
  return status;
}

}  // namespace shelltest
