// Plugin connections of the server benchmarks.
#include "bench/bench_plugin.h"

#include "bench/bench_server.h"

namespace bench {

// Creates the object in the caller's runtime, sets its four connection fields and only then
// connects; since die does not return, a returned database is connected and needs no check.
pghost::Database connectPlugin(pghost::Runtime& runtime, const std::string& host, int port,
                               const std::string& database, const std::string& user) {
  std::string error;
  pghost::Database db = runtime.newPostgreSQLDatabase(&error);
  if (!db) die(error);
  db.setHost(host);
  db.setPort(port);
  db.setDatabaseName(database);
  db.setUserName(user);
  if (!db.connect()) die("plugin connect: " + db.errorMessage());
  return db;
}

}  // namespace bench
