// Environment, failure and statement helpers of the server benchmarks.
#include "bench/bench_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_support.h"

namespace bench {

std::string requireEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) {
    std::fprintf(stderr, "%s: %s is not set (run through bench/run.sh)\n", programName().c_str(),
                 name);
    std::exit(2);
  }
  return value;
}

void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", programName().c_str(), what.c_str());
  std::exit(1);
}

void runSql(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    die(sql + ": " + PQresultErrorMessage(r));
  PQclear(r);
}

OwnGateway::OwnGateway(const std::vector<std::string>& arguments) {
  const std::string program = requireEnv("PGGATE_BIN");
  std::vector<std::string> args = {program, "--listen", "127.0.0.1:0"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  int out[2];
  if (pipe(out) != 0) die(std::string("pipe: ") + std::strerror(errno));
  pid_ = fork();
  if (pid_ < 0) die(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);   // a benchmark that dies leaves no gateway behind
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // The first line pggate prints names the port it chose.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  char c = 0;
  while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1)
    line += c;
  close(out[0]);
  const char* prefix = "pggate listening on 127.0.0.1:";
  if (line.compare(0, std::strlen(prefix), prefix) != 0)
    die(program + " did not start (it printed \"" + line + "\")");
  port_ = std::atoi(line.c_str() + std::strlen(prefix));
}

OwnGateway::~OwnGateway() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace bench
