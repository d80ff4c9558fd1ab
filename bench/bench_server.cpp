// Environment, failure, statement and connection helpers of the server benchmarks.
#include "bench/bench_server.h"

#include <cstdio>
#include <cstdlib>

#include "bench/bench_support.h"
#include "tests/integration/reliability/reliability_fixture.h"

namespace bench {

// Turns failures into process exits, so that benchmark programs carry no error paths: status 2 for
// a setting that is unset or empty, status 1 through die for a failed statement or plugin
// connection. Both put the program's name in front of the text on standard error.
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
  // A null result reads as PGRES_FATAL_ERROR here, so a lost connection also ends in die. Rows of
  // a select are accepted and dropped.
  ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    die(sql + ": " + PQresultErrorMessage(r));
  PQclear(r);
}

pghost::Database connectPlugin(const std::string& host, int port, const std::string& database,
                               const std::string& user) {
  std::string error;
  pghost::Database db = reltest::connectPlugin(host, port, database, user, &error);
  if (!db) die("plugin connect: " + error);
  return db;
}

}  // namespace bench
