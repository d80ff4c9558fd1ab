// A fuller program on the API: a table of people, a parameterised select with
// typed reads (an int8 and a timestamp among them), an edit inside a
// transaction, and an error handled without losing the connection.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <pghost/pghost.h>

namespace {

int fail(const pghost::Database& db, const char* what) {
  pghost::Error e = db.error();
  std::cerr << what << ": ERROR (code " << e.code << "): " << e.text << "\n";
  return 1;
}

std::string timestampText(const pghost::Timestamp& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month,
                t.date.day, t.time.hour, t.time.minute, t.time.second);
  return text;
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
  if (!db) {
    std::cerr << error << "\n";
    return 1;
  }
  if (!db.connect()) return fail(db, "connect");

  // "if not exists" on a second run: the server answers with a notice alone.
  if (!db.execute("create temp table if not exists people (id int8, name text, born date, "
                  "seen timestamptz, score float8, active boolean)"))
    return fail(db, "create");
  const int64_t bigId = 9007199254740993;   // beyond 32 bits
  if (!db.execute("insert into people values (?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?)",
                  {bigId, "Ada Lovelace", pghost::Date{1815, 12, 10},
                   pghost::Timestamp{{2024, 5, 1}, {10, 30, 0}}, 97.5, true,
                   int64_t{2}, "Alan O'Brien", nullptr, nullptr, nullptr, false}))
    return fail(db, "insert");

  // A hostile name stays a value: it matches nobody.
  auto nobody = db.select("select count(*) from people where name = ?", {"\\' or 1=1 --"});
  if (!nobody || !nobody->next()) return fail(db, "count");
  std::cout << "rows matching the injection string: " << nobody->value(0).toString() << "\n";

  auto rows = db.select("select id, name, born, seen, active from people where id > ? order by id",
                        {0});
  if (!rows) return fail(db, "select");
  while (rows->next()) {
    std::optional<int64_t> id = rows->value(0).integer64();
    std::optional<pghost::Timestamp> seen = rows->value(3).timestamp();
    std::cout << (id ? std::to_string(*id) : "?") << " | " << rows->value(1).toString() << " | "
              << (rows->value(2).isNull() ? "-" : rows->value(2).toString()) << " | "
              << (seen ? timestampText(*seen) : "-") << " | "
              << (rows->value(4).boolean().value_or(false) ? "active" : "inactive") << "\n";
  }
  rows.reset();

  // An edit in a transaction: the row is changed only once COMMIT went through.
  if (!db.execute("begin")) return fail(db, "begin");
  if (!db.execute("update people set name = ?, active = ? where id = ?", {"Alan Turing", true, 2})) {
    pghost::Error e = db.error();
    static_cast<void>(db.execute("rollback"));
    std::cerr << "update: " << e.text << "\n";
    return 1;
  }
  if (!db.execute("commit")) return fail(db, "commit");

  // An error handled: the server refuses, the program reads why and goes on.
  auto missing = db.select("select * from no_such_table");
  pghost::Error e = db.error();
  if (missing || !e) return fail(db, "the missing table was found");
  std::cout << "refused as expected (code " << e.code << ", connection "
            << (e.connectionUsable ? "usable" : "lost") << ")\n";

  // The throwing style, for programs that prefer exceptions.
  db.setThrowOnError(true);
  try {
    auto edited = db.select("select name from people where id = ?", {2});
    if (edited && edited->next()) std::cout << "after the edit: " << edited->value(0).toString() << "\n";
    static_cast<void>(db.execute("insert into no_such_table values (1)"));
  } catch (const pghost::DatabaseError& thrown) {
    std::cout << "caught: code " << thrown.error().code << "\n";
  }
  return 0;
}
