// Starting and stopping one release of the version matrix through scripts/devdb.sh.
#include "tests/integration/matrix/matrix_server.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pgmatrix {
namespace {

// Finds the server programs of one major and drives scripts/devdb.sh to bring a cluster with
// pggate up and down. start() makes a fresh folder, runs the script with it in PGDEV_DIR, loads
// the env file found there and proves with libpq that the server answers. stop() hands the same
// folder to the script again, so dir_ ties the two calls together, and running_ tells whether
// there is anything to stop.
const char* const kMatrixRoot = "/opt/pgmatrix";
const char* const kDebianBinDir = "/usr/lib/postgresql/15/bin";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Paths here come from the build and mkdtemp, never from outside input; quoting
// keeps blanks in them harmless.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::vector<int> matrixMajors() { return {10, 12, 14, 15, 16, 17, 18, 19}; }

// Only initdb is probed, standing for the whole folder: 17 gives /opt/pgmatrix/17/bin when its
// initdb is executable, else "".
std::string serverBinDir(int major) {
  const std::string dir =
      major == 15 ? std::string(kDebianBinDir) : std::string(kMatrixRoot) + "/" + std::to_string(major) + "/bin";
  return ::access((dir + "/initdb").c_str(), X_OK) == 0 ? dir : std::string();
}

// What std::system's status says: the exit code, or the signal that ended the shell.
static std::string describeStatus(int status) {
  if (status == -1) return "the shell could not be started: " + std::string(std::strerror(errno));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

MatrixServer::~MatrixServer() { stop(); }

bool MatrixServer::start(int major, const std::string& gatewayBin, std::string& error,
                         const std::string& environment) {
  major_ = major;
  label_ = "PostgreSQL " + std::to_string(major);
  const std::string binDir = serverBinDir(major);
  if (binDir.empty()) {
    error = label_ + ": no server programs installed (run scripts/setup.sh)";
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp then replaces the X's in this very string, so dir_
  // and the log's name must be built after it.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pgmatrix-" +
                        std::to_string(major) + ".XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) {
    error = label_ + ": cannot make a state folder at " + pattern;
    return false;
  }
  dir_ = pattern + "/devdb";
  const std::string log = pattern + ".log";
  const std::string command = environment + " PGDEV_DIR=" + shellQuoted(dir_) + " PG_BINDIR=" +
                              shellQuoted(binDir) + " PGGATE_BIN=" + shellQuoted(gatewayBin) +
                              " bash " + shellQuoted(std::string(PG_SOURCE_DIR) + "/scripts/devdb.sh") +
                              " start >" + shellQuoted(log) + " 2>&1 </dev/null";
  // Set before the script runs, so that a start that fails halfway is still stopped by stop() or
  // the destructor.
  running_ = true;
  if (const int status = std::system(command.c_str()); status != 0) {
    error = label_ + ": scripts/devdb.sh start failed (" + describeStatus(status) + "):\n" +
            readFile(log);
    return false;
  }
  std::remove(log.c_str());
  if (!pgtest::loadDevDbEnvFile(dir_ + "/env", env_, error)) {
    error = label_ + ": " + error;
    return false;
  }
  // PQfinish is due on a failed connection too, and only after the error text or version has been
  // copied, since both belong to the connection.
  PGconn* conn = PQconnectdb(env_.upstream.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    error = label_ + ": the started server refuses libpq: " + PQerrorMessage(conn);
    PQfinish(conn);
    return false;
  }
  const char* version = PQparameterStatus(conn, "server_version");
  label_ = std::string("PostgreSQL ") + (version ? version : std::to_string(major).c_str());
  PQfinish(conn);
  return true;
}

// Clearing running_ first makes a second call, such as the destructor's after an explicit stop(),
// return true without running the script again.
bool MatrixServer::stop() {
  if (!running_) return true;
  running_ = false;
  // Cuts "/devdb" off to get mkdtemp's folder; rmdir removes it only if the script left it empty.
  const std::string parent = dir_.substr(0, dir_.rfind('/'));
  const std::string command = "PGDEV_DIR=" + shellQuoted(dir_) + " bash " +
                              shellQuoted(std::string(PG_SOURCE_DIR) + "/scripts/devdb.sh") +
                              " stop >&2";
  const bool clean = std::system(command.c_str()) == 0;
  ::rmdir(parent.c_str());
  return clean;
}

}  // namespace pgmatrix
