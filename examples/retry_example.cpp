// Retrying a transaction the server could not serialize: the failure is told
// by its SQLSTATE (40001, or 40P01 for a deadlock), never by its English text,
// and the rows an UPDATE touched are read from its command tag.
//
// A second connection changes the row between this transaction's read and its
// write, so the first attempt fails as a busy server would make it fail.
#include <iostream>
#include <string>

#include <pghost/pghost.h>

namespace {

bool mayRetry(const pghost::Error& e) { return e.sqlstate == "40001" || e.sqlstate == "40P01"; }

int fail(const pghost::Database& db, const char* what) {
  pghost::Error e = db.error();
  std::cerr << what << ": " << (e.sqlstate.empty() ? "" : e.sqlstate + " ") << e.text << "\n";
  return 1;
}

}  // namespace

int main() {
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load("", &error);
  if (runtime == nullptr) {
    std::cerr << error << "\n";
    return 1;
  }
  pghost::Database db = runtime->newPostgreSQLDatabase(&error);   // settings from the environment
  pghost::Database other = runtime->newPostgreSQLDatabase(&error);
  if (!db || !other) {
    std::cerr << error << "\n";
    return 1;
  }
  if (!db.connect()) return fail(db, "connect");
  if (!other.connect()) return fail(other, "connect");

  const std::string table = "retry_example_account";
  if (!db.execute("drop table if exists " + table) ||
      !db.execute("create table " + table + " (id int primary key, balance int)") ||
      !db.execute("insert into " + table + " values (1, 100), (2, 0)"))
    return fail(db, "setup");

  for (int attempt = 1; attempt <= 5; ++attempt) {
    if (!db.execute("begin isolation level repeatable read")) return fail(db, "begin");
    auto before = db.select("select balance from " + table + " where id = 1");
    if (!before || !before->next()) return fail(db, "read");
    // Only the first time: another session moves the row under us.
    if (attempt == 1 && !other.execute("update " + table + " set balance = balance + 1 where id = 1"))
      return fail(other, "the other session");

    bool done = db.execute("update " + table + " set balance = balance - 10 where id = 1") &&
                db.execute("update " + table + " set balance = balance + 10 where id = 2");
    if (!done) {
      pghost::Error e = db.error();
      if (!db.execute("rollback")) return fail(db, "rollback");
      if (!mayRetry(e)) return fail(db, "transfer");
      std::cout << "attempt " << attempt << ": " << e.sqlstate << " " << e.message << ", retrying\n";
      continue;
    }
    std::cout << "attempt " << attempt << ": rows updated by the last statement: "
              << db.affectedRows().value_or(-1) << "\n";
    if (!db.execute("commit")) return fail(db, "commit");
    std::cout << "committed: " << db.commandTag() << "\n";
    break;
  }

  auto after = db.select("select balance from " + table + " order by id");
  if (!after) return fail(db, "check");
  std::cout << "balances:";
  while (after->next()) std::cout << " " << after->value(0).toString();
  std::cout << "\n";
  after.reset();
  if (!db.execute("drop table " + table)) return fail(db, "drop");
  return 0;
}
