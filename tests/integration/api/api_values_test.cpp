// Values that become SQL, through pggate and straight at the server: a number
// never joins its neighbours, a float goes in exactly, a placeholder is one
// only where the server reads code, and a zero byte is refused before
// anything is sent. Every outcome is read back with libpq.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

using pghost::Param;

struct PqFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};

enum class Path { Gateway, Direct };

class ApiValues : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    pq.reset(PQconnectdb(env.upstream.c_str()));
    ASSERT_EQ(PQstatus(pq.get()), CONNECTION_OK) << PQerrorMessage(pq.get());
    static pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
    ASSERT_NE(runtime, nullptr) << error;
    db = runtime->newPostgreSQLDatabase(&error);
    ASSERT_TRUE(db) << error;
    const bool direct = GetParam() == Path::Direct;
    const std::string host = direct ? "127.0.0.1" : env.gatewayHost;
    const int port = direct ? env.upstreamPort : env.gatewayPort;
    ASSERT_TRUE(db.configure("host=" + host + " port=" + std::to_string(port) +
                             " dbname=" + env.database + " user=" + env.superuser))
        << db.errorMessage();
    ASSERT_TRUE(db.connect()) << db.errorMessage();
    table = "api_values_" + std::to_string(::getpid());
    run("drop table if exists " + table);
  }
  void TearDown() override {
    db.close();
    if (pq != nullptr) run("drop table if exists " + table);
  }
  void run(const std::string& sql) {
    PGresult* r = PQexec(pq.get(), sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  std::optional<std::string> value(const std::string& sql) {
    PGresult* r = PQexec(pq.get(), sql.c_str());
    std::optional<std::string> v;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0))
      v = PQgetvalue(r, 0, 0);
    PQclear(r);
    return v;
  }
  // Three accounts, each with its own note.
  void makeAccounts() {
    run("drop table if exists " + table);
    run("create table " + table + " (id int, note text, bal numeric, a$$b$ int default 0)");
    run("insert into " + table +
        " (id, note, bal) values (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)");
  }
  std::string changedRows() {
    return value("select count(*)::text from " + table + " where note = 'changed'").value_or("?");
  }

  pgtest::DevDbEnv env;
  std::unique_ptr<PGconn, PqFinish> pq;
  pghost::Database db;
  std::string table;
};

// Each text changes the first account only. Read another way than the server
// reads it, each ran with a value in the wrong place or refused a right count.
TEST_P(ApiValues, EachStatementChangesTheOneRowItNames) {
  struct Case {
    const char* name;
    std::string sql;  // T stands for the table
    std::vector<Param> params;
  };
  const Case cases[] = {
      {"-0.0 after a minus", "update T set note = 'changed', bal = bal-? where id = ?", {-0.0, 1}},
      {"a minus before a negative",
       "update T set note = 'changed', bal = bal-? where id = ?",
       {-1, 1}},
      {"nested comment",
       "update T set note = 'changed' where id = ? /* /* */ and note = ? */",
       {1}},
      {"line comment ends at CR",
       "update T set note = 'changed' where id = 1 -- first\r and note = ?",
       {"a"}},
      {"dollars inside a name",
       "update T set note = 'changed' where a$$b$ = ? and id = ? -- $b$",
       {0, 1}},
      {"no backslash escape in U&''",
       "update T set note = 'changed' where note <> U&'\\' UESCAPE '!' and id = ?",
       {1}},
  };
  for (const Case& c : cases) {
    makeAccounts();
    std::string sql = c.sql;
    sql.replace(sql.find(" T "), 3, " " + table + " ");
    EXPECT_TRUE(db.execute(sql, c.params)) << c.name << ": " << db.errorMessage();
    EXPECT_EQ(changedRows(), "1") << c.name;
    EXPECT_EQ(value("select note from " + table + " where id = 1"),
              std::optional<std::string>("changed"))
        << c.name;
  }
}

// A float goes in as its shortest exact text with its type, never as a long
// numeric: 0.1 is 0.1 in a numeric column and matches it.
TEST_P(ApiValues, FloatsGoInExactly) {
  run("create table " + table + " (price numeric, d float8, r float4)");
  ASSERT_TRUE(db.execute("insert into " + table + " values (?, ?, ?)",
                         {0.1, std::numeric_limits<double>::denorm_min(), 0.1f}))
      << db.errorMessage();
  EXPECT_EQ(value("select price::text from " + table), std::optional<std::string>("0.1"));
  EXPECT_EQ(value("select d::text from " + table), std::optional<std::string>("5e-324"));
  EXPECT_EQ(value("select r::text from " + table), std::optional<std::string>("0.1"));
  std::unique_ptr<pghost::RecordSet> rows =
      db.select("select count(*) from " + table + " where price = ?", {0.1});
  ASSERT_NE(rows, nullptr) << db.errorMessage();
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->value(0).integer64(), std::optional<int64_t>(1));
}

// A zero byte would cut the text where it stands: the statement or value is
// refused whole and the table keeps every row.
TEST_P(ApiValues, AZeroByteIsRefusedAndNothingIsSent) {
  run("create table " + table + " (id int, owner text)");
  run("insert into " + table + " values (1, 'me'), (2, 'you')");
  const std::string cut =
      "delete from " + table + " where id > 0" + std::string(1, '\0') + " and owner = 'me'";
  EXPECT_FALSE(db.execute(cut));
  EXPECT_EQ(db.errorCode(), pghost::errorCodeZeroByte);
  EXPECT_NE(db.errorMessage().find("zero byte"), std::string::npos) << db.errorMessage();
  EXPECT_EQ(db.select(cut), nullptr);
  EXPECT_EQ(db.errorCode(), pghost::errorCodeZeroByte);

  EXPECT_FALSE(db.execute("insert into " + table + " values (3, ?)", {std::string("a\0b", 3)}));
  EXPECT_NE(db.errorMessage().find("zero byte"), std::string::npos) << db.errorMessage();
  EXPECT_EQ(value("select count(*)::text from " + table), std::optional<std::string>("2"));
  // Bytes for bytea carry them.
  run("alter table " + table + " add column b bytea");
  EXPECT_TRUE(db.execute("insert into " + table + " values (4, 'b', ?)",
                         {Param::bytes(std::string("a\0b", 3))}))
      << db.errorMessage();
  EXPECT_EQ(value("select encode(b, 'hex') from " + table + " where id = 4"),
            std::optional<std::string>("610062"));
}

// A select the server stops part-way is a failure, the same on both paths;
// the rows read before it stay reachable for a program that asks.
TEST_P(ApiValues, ASelectCutShortIsAFailure) {
  const std::string cut = "select 10 / (3 - g) from generate_series(1, 5) g";
  EXPECT_EQ(db.select(cut), nullptr);
  EXPECT_EQ(db.errorCode(), pghost::errorCodeServerError);
  EXPECT_NE(db.errorMessage().find("division by zero"), std::string::npos) << db.errorMessage();
  std::unique_ptr<pghost::RecordSet> partial = db.takePartialResult();
  if (partial != nullptr) {
    int rows = 0;
    while (partial->next()) ++rows;
    EXPECT_LE(rows, 2);
  }
  EXPECT_EQ(db.takePartialResult(), nullptr) << "taken once";

  // A timeout stops it too.
  ASSERT_TRUE(db.execute("set statement_timeout = 300")) << db.errorMessage();
  EXPECT_EQ(db.select("select g, pg_sleep(0.2) from generate_series(1, 10) g"), nullptr);
  EXPECT_NE(db.errorMessage().find("statement timeout"), std::string::npos) << db.errorMessage();
  ASSERT_TRUE(db.execute("set statement_timeout = 0")) << db.errorMessage();

  db.setThrowOnError(true);
  EXPECT_THROW(static_cast<void>(db.select(cut)), pghost::DatabaseError);
  db.setThrowOnError(false);
  std::unique_ptr<pghost::RecordSet> whole = db.select("select 1");
  ASSERT_NE(whole, nullptr) << db.errorMessage();
  EXPECT_EQ(db.takePartialResult(), nullptr);
}

// The field schema lists the table's own live columns: not a dropped one,
// not those of a same-named table in another schema.
TEST_P(ApiValues, TheFieldSchemaListsTheTablesOwnLiveColumns) {
  const std::string other = table + "_other";
  run("drop schema if exists " + other + " cascade");
  run("create schema " + other);
  run("create table " + table + " (id int, gone text, v text)");
  run("alter table " + table + " drop column gone");
  run("create table " + other + "." + table + " (foreign_col int)");
  const auto columnsOf = [this](const std::string& name) {
    std::vector<std::string> names;
    std::unique_ptr<pghost::RecordSet> schema = db.fieldSchema(name);
    EXPECT_NE(schema, nullptr) << db.errorMessage();
    while (schema != nullptr && schema->next()) names.push_back(schema->value(0).toString());
    return names;
  };
  EXPECT_EQ(columnsOf(table), (std::vector<std::string>{"id", "v"}));
  EXPECT_EQ(columnsOf(other + "." + table), (std::vector<std::string>{"foreign_col"}));
  run("drop schema " + other + " cascade");
}

INSTANTIATE_TEST_SUITE_P(Paths, ApiValues, ::testing::Values(Path::Gateway, Path::Direct),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return info.param == Path::Gateway ? "ThroughPggate" : "Direct";
                         });

}  // namespace
