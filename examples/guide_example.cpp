// The C++ API guide's program: connects with the settings of the environment
// (eval "$(scripts/devdb.sh start)" exports them), writes two rows with
// parameters and reads them back.
#include <iostream>

#include <pghost/pghost.h>

int main() {
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load("", &error);
  if (!runtime) { std::cerr << error << "\n"; return 1; }
  // Host, port, database and user from PGGATE_HOST/PGHOST, PGGATE_PORT/PGPORT,
  // PGDATABASE, PGUSER (and PGPASSWORD); setHost() and the like override them.
  pghost::Database db = runtime->newPostgreSQLDatabase(&error);
  if (!db || !db.connect()) {
    std::cerr << "ERROR (code " << db.errorCode() << "): " << db.errorMessage() << error << "\n";
    return 1;
  }
  if (!db.execute("create temp table people (id integer, name text)") ||
      !db.execute("insert into people values (?, ?), (?, ?)", {1, "Ada", 2, "Alan O'Brien"})) {
    std::cerr << "ERROR (code " << db.errorCode() << "): " << db.errorMessage() << "\n";
    return 1;
  }
  auto rows = db.select("select id, name from people where id >= ? order by id", {1});
  while (rows && rows->next())
    std::cout << rows->value(0).toString() << " " << rows->value(1).toString() << "\n";
}
