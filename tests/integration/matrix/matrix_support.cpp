// The matrix run's server (started once per test program), program runs and libpq helpers.
#include "tests/integration/matrix/matrix_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pgmatrix {
namespace {

// Holds the one server a test program shares and the helpers its tests work through. Before the
// first test ServerEnvironment either fills gServer or leaves it null with the reason in
// gStartError; MatrixTest::SetUp reads both and opens a libpq connection for each test. From there
// shell() and shellInput() run pgshell as a child process through runProgram(), while direct() and
// value() ask the server itself, so a test can set one answer beside the other.
MatrixServer* gServer = nullptr;
std::string gStartError = "the matrix environment was not set up";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Starts the run's server before the first test and stops it after the last.
class ServerEnvironment : public ::testing::Environment {
 public:
  // A failed start is only recorded here; each test then fails in MatrixTest::SetUp with the
  // recorded reason.
  void SetUp() override {
    const char* major = std::getenv("PGMATRIX_MAJOR");
    // atoi gives 0 for text without leading digits, so "abc" is treated like an unset variable.
    if (major == nullptr || std::atoi(major) <= 0) {
      gStartError = "PGMATRIX_MAJOR is not set: run the matrix through ctest (matrix.<major>)";
      return;
    }
    auto* server = new MatrixServer;
    std::string error;
    if (!server->start(std::atoi(major), PGGATE_BIN, error)) {
      gStartError = error;
      // The destructor calls stop(), which takes down whatever a partly failed start() left
      // running.
      delete server;
      return;
    }
    gServer = server;
  }
  void TearDown() override {
    if (gServer != nullptr) {
      // stop() is called explicitly because the destructor would drop its result.
      EXPECT_TRUE(gServer->stop()) << gServer->label() << ": pggate reported sanitizer findings";
      delete gServer;
      gServer = nullptr;
    }
  }
};

// Names the server under every failure, whatever test or helper reported it.
class VersionNote : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::fprintf(stdout, "    ^ on %s%s\n",
                 gServer ? gServer->label().c_str()
                         : ("PostgreSQL " + std::string(std::getenv("PGMATRIX_MAJOR")
                                                            ? std::getenv("PGMATRIX_MAJOR")
                                                            : "?"))
                               .c_str(),
                 directPath() ? ", the plugin straight at the server (protocol 3.0)" : "");
  }
};

// The initializer runs before main, so both objects are registered by the time the tests start;
// gtest owns and deletes them. The listener is appended after the default printer, which puts its
// note below the failure text.
const bool kRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new VersionNote);
  return true;
}();

}  // namespace

const MatrixServer* currentServer() { return gServer; }
const std::string& startError() { return gStartError; }

// Standard streams go through files, not pipes: a child that writes megabytes to either output
// can't block on a full pipe while the parent sits in waitpid.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input) {
  ProgramResult result;
  char folder[] = "/tmp/pgmatrix-run.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return result;
  const std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out",
                    err = std::string(folder) + "/err";
  {
    // The inner block closes the file, which flushes the input before the child opens it.
    std::ofstream file(in, std::ios::binary);
    file << input;
  }
  // The pointers lead into name and arguments, which both outlive the fork; execv needs the
  // closing null.
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(&name[0]);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit keeps the child from running the parent's exit handlers or flushing its copied stdio
    // buffers. 127 also stands for a failed execv, as in a shell.
    if (i < 0 || o < 0 || e < 0) ::_exit(127);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid > 0) {
    int status = 0;
    // A signal may interrupt the wait; without the retry, status would be read before the child
    // had ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.out = slurp(out);
  result.err = slurp(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  ::rmdir(folder);
  return result;
}

PqConn connectDirect(const pgtest::DevDbEnv& env, const std::string& database) {
  std::string conninfo = env.upstream;
  // libpq lets the last of repeated keywords win, so this overrides a dbname already in
  // env.upstream.
  if (!database.empty()) conninfo += " dbname=" + database;
  conninfo += " options='-c extra_float_digits=3 -c DateStyle=ISO -c IntervalStyle=postgres "
              "-c bytea_output=escape -c client_min_messages=warning'";
  return PqConn(PQconnectdb(conninfo.c_str()));
}

// NULL, an empty result and a command without rows all give nullopt; only the "<error: " prefix
// marks a failure.
std::optional<std::string> directValue(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  std::optional<std::string> out;
  const ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    out = std::string("<error: ") + PQresultErrorMessage(r) + ">";
  } else if (status == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) {
    out = std::string(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
  }
  PQclear(r);
  return out;
}

// pgshell's quoting, not a POSIX shell's: it's becomes 'it''s', which bash would read as its.
std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A failed ASSERT here makes gtest skip the test body, so tests can use env_ and conn_ unchecked.
void MatrixTest::SetUp() {
  server_ = currentServer();
  ASSERT_NE(server_, nullptr) << startError();
  env_ = &server_->env();
  conn_ = connectDirect(*env_);
  ASSERT_EQ(PQstatus(conn_.get()), CONNECTION_OK) << PQerrorMessage(conn_.get());
}

bool directPath() {
  const char* direct = std::getenv("PGMATRIX_DIRECT");
  // Any non-empty value turns the direct run on, "0" included.
  return direct != nullptr && *direct != '\0';
}

std::vector<std::string> MatrixTest::shellTarget() const {
  // The direct run connects where the server itself listens: the plugin's 1.0
  // startup is refused there and it goes on at once with protocol 3.0.
  if (directPath()) return {"--host", "127.0.0.1", "--port", std::to_string(env_->upstreamPort)};
  return {"--host", env_->gatewayHost, "--port", std::to_string(env_->gatewayPort)};
}

ProgramResult MatrixTest::shell(const std::vector<std::string>& commands, const std::string& user,
                                const std::string& input, const std::vector<std::string>& options) {
  std::vector<std::string> args = shellTarget();
  for (const std::string& a : {std::string("--dbname"), env_->database, std::string("--user"),
                               user.empty() ? env_->superuser : user, std::string("--json")})
    args.push_back(a);
  // With input given, pgshell is told to take the password from it, so callers pass the password
  // and a newline.
  if (!input.empty()) args.push_back("--password-stdin");
  args.insert(args.end(), options.begin(), options.end());
  for (const std::string& c : commands) {
    args.push_back("-c");
    args.push_back(c);
  }
  return runProgram(PGSHELL_BIN, args, input);
}

ProgramResult MatrixTest::shellInput(const std::string& input) {
  std::vector<std::string> args = shellTarget();
  for (const std::string& a : {std::string("--dbname"), env_->database, std::string("--user"),
                               env_->superuser, std::string("--json")})
    args.push_back(a);
  return runProgram(PGSHELL_BIN, args, input);
}

// The ASSERT leaves only this helper: the test is marked failed, but its body runs on.
void MatrixTest::direct(const std::string& sql) {
  const auto v = value(sql);
  ASSERT_FALSE(v && v->rfind("<error:", 0) == 0) << sql << ": " << *v;
}

// All calls in one test share conn_, so a SET made through direct() holds for later values.
std::optional<std::string> MatrixTest::value(const std::string& sql) {
  return directValue(conn_.get(), sql);
}

}  // namespace pgmatrix
