// What the API's integration tests share: a libpq handle's release, and a
// database of the C++ API connected as the fixture's superuser to where the
// fixture's gateway facts point (pggate, or the server itself on the direct runs).
#pragma once
#include <libpq-fe.h>

#include <string>

#include "host/pghost.h"
#include "tests/integration/fixture/devdb_env.h"

namespace apitest {

struct PqFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};

// Loads the runtime once per process and connects `db`; "" when it did, else why not.
inline std::string connectApiDatabase(const pgtest::DevDbEnv& env, pghost::Database& db) {
  std::string error;
  static pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) return error.empty() ? "the runtime did not load" : error;
  db = runtime->newPostgreSQLDatabase(&error);
  if (!db) return error;
  if (!db.configure("host=" + env.gatewayHost + " port=" + std::to_string(env.gatewayPort) +
                    " dbname=" + env.database + " user=" + env.superuser) ||
      !db.connect())
    return db.errorMessage();
  return "";
}

}  // namespace apitest
