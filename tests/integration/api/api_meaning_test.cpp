// What a text means through the C++ API and the host class: the API reads
// literals as psql does, the host class as it always did; a `?` is found as
// the connection reads the text; dates are read in the database's order.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "host/pghost.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

using pghost::StringLiterals;

struct PqFinish {
  // PQconnectdb hands back an object even when connecting fails, and that object needs PQfinish as
  // well.
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};

// The libpq session `pq` sets up tables and databases and checks what was stored, while
// `connected` opens API connections through the gateway, as many as a test needs, each with its
// own way of reading literals.
class ApiMeaning : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    pq.reset(PQconnectdb(env.upstream.c_str()));
    ASSERT_EQ(PQstatus(pq.get()), CONNECTION_OK) << PQerrorMessage(pq.get());
    runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
    ASSERT_NE(runtime, nullptr) << error;
  }
  void TearDown() override {
    // PostgreSQL refuses to drop a database that still has sessions, so a test has to be done with
    // its connections to it before it returns. Each drop is its own call because the statement
    // cannot run inside a transaction block, which a text of several statements would form.
    for (const std::string& name : databases) direct("drop database if exists " + name);
  }
  // A failure is recorded here and also returned, so a caller can stop on it with ASSERT_TRUE or
  // carry on.
  bool direct(const std::string& sql) {
    PGresult* r = PQexec(pq.get(), sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    EXPECT_TRUE(ok) << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return ok;
  }
  // A PostgreSQLDatabase object through the gateway; `literals` empty: the API's default.
  pghost::Database connected(const std::string& literals, const std::string& database = "") {
    pghost::Database db = runtime->newPostgreSQLDatabase();
    std::string keys = "host=" + env.gatewayHost + " port=" + std::to_string(env.gatewayPort) +
                       " dbname=" + (database.empty() ? env.database : database) +
                       " user=" + env.superuser;
    // Leaving the key out, rather than sending it empty, is what lets the default apply.
    if (!literals.empty()) keys += " string_literals=" + literals;
    // EXPECT rather than ASSERT, since gtest's fatal checks need a void function; on failure the
    // caller still gets the object back.
    EXPECT_TRUE(db.configure(keys)) << db.errorMessage();
    EXPECT_TRUE(db.connect()) << db.errorMessage();
    return db;
  }
  std::string firstText(pghost::Database& db, const std::string& sql,
                        const std::vector<pghost::Param>& params = {}) {
    std::unique_ptr<pghost::RecordSet> rows =
        params.empty() ? db.select(sql) : db.select(sql, params);
    EXPECT_NE(rows, nullptr) << sql << ": " << db.errorMessage();
    if (rows == nullptr || !rows->next()) return "(none)";
    return rows->value(0).toString();
  }

  pgtest::DevDbEnv env;
  std::unique_ptr<PGconn, PqFinish> pq;
  pghost::Runtime* runtime = nullptr;
  // Databases a test has created, by name, for TearDown to drop.
  std::vector<std::string> databases;
};

TEST_F(ApiMeaning, TheApiReadsLiteralsAsPsqlTheHostClassAsBefore) {
  pghost::Database standard = connected("");
  EXPECT_EQ(standard.stringLiterals(), std::optional<StringLiterals>(StringLiterals::standard));
  // The SQL text holds single backslashes. As plain characters they give 2 + 1 + 4 + 1 + 3 = 11;
  // read as escapes, further down, \t and \n shrink to one character each and the length is 9.
  EXPECT_EQ(firstText(standard, "select length('C:\\temp\\new')"), "11");
  // The placeholder after a literal ending in a backslash is outside it under standard.
  EXPECT_EQ(firstText(standard, "select 'C:\\' || ?", {std::string("x")}), "C:\\x");
  EXPECT_EQ(firstText(standard, "select " + pghost::quote("a\\'b")), "a\\'b");

  pghost::Database backslash = connected("backslash");
  EXPECT_EQ(backslash.stringLiterals(), std::optional<StringLiterals>(StringLiterals::backslash));
  EXPECT_EQ(firstText(backslash, "select length('C:\\temp\\new')"), "9");
  // Two backslashes stand for one here, so the quote after them closes the literal and the
  // placeholder lies outside. A single one would escape that quote and pull the ? into the
  // literal.
  EXPECT_EQ(firstText(backslash, "select 'C:\\\\' || ?", {std::string("x")}), "C:\\x");
  // The same four-character value as under standard literals: quote() has to yield a text that
  // both readings take alike.
  EXPECT_EQ(firstText(backslash, "select " + pghost::quote("a\\'b")), "a\\'b");

  // The session's own word moves it, both ways.
  ASSERT_TRUE(backslash.execute("set standard_conforming_strings = on"));
  EXPECT_EQ(backslash.stringLiterals(), std::optional<StringLiterals>(StringLiterals::standard));
  EXPECT_EQ(firstText(backslash, "select length('C:\\temp\\new')"), "11");
  // Reset goes back to the value the session started with, which for this connection is the
  // backslash reading, as the length of 9 shows.
  ASSERT_TRUE(backslash.execute("reset standard_conforming_strings"));
  EXPECT_EQ(firstText(backslash, "select length('C:\\temp\\new')"), "9");

  pghost::Database refused = runtime->newPostgreSQLDatabase();
  // Refused while configuring, before any connection is tried.
  EXPECT_FALSE(refused.configure("string_literals=sometimes"));
  EXPECT_NE(refused.errorMessage().find("standard or backslash"), std::string::npos)
      << refused.errorMessage();
}

// The plugin's own literals (insert, edit) keep their meaning whatever the
// session set: a value with quotes and backslashes is stored exactly, and
// the canary beside it stays.
TEST_F(ApiMeaning, OwnLiteralsHoldAfterEveryKindOfSet) {
  const std::string table = "api_meaning_" + std::to_string(::getpid());
  ASSERT_TRUE(direct("drop table if exists " + table + "; create table " + table +
                     " (id int, v text); drop table if exists " + table + "_canary; create table " +
                     table + "_canary (n int); insert into " + table + "_canary values (1)"));
  // Each backslash catches a different misreading. Under backslash literals, doubling the quote
  // after the first one would end the literal early and run the delete; the last one would swallow
  // the closing quote.
  const std::string hostile = "x\\'); delete from " + table + "_canary; --'\\";
  // The empty entry sets nothing. The last one opens a transaction, and its `set local` holds
  // until that transaction ends.
  const char* const sets[] = {"", "set standard_conforming_strings = on",
                              "set standard_conforming_strings = off",
                              "reset standard_conforming_strings",
                              "begin; set local standard_conforming_strings = off"};
  int id = 0;
  for (const char* start : {"standard", "backslash"}) {
    for (const char* set : sets) {
      SCOPED_TRACE(std::string(start) + " after '" + set + "'");
      // A fresh connection for each pair, so no setting carries over to the next.
      pghost::Database db = connected(start);
      if (*set) {
        ASSERT_TRUE(db.execute(set)) << db.errorMessage();
      }
      ++id;
      EXPECT_TRUE(db.insertRecord(table, {{"id", std::to_string(id), pghost::fieldTypeInteger},
                                          {"v", hostile, pghost::fieldTypeText}}))
          << db.errorMessage();
      std::unique_ptr<pghost::RecordSet> rows =
          db.select("select id, v from " + table + " where id = " + std::to_string(id));
      ASSERT_NE(rows, nullptr) << db.errorMessage();
      ASSERT_TRUE(rows->next());
      EXPECT_EQ(rows->value(1).bytes(), hostile);
      // Column 1 is v. Every row gets the same new value, which the min and max comparison after
      // the loops relies on.
      EXPECT_TRUE(rows->updateRow({{1, hostile + "!"}}));
      EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();
      // Ends the transaction of the last entry so its row is kept; with no transaction open,
      // commit just warns and still succeeds.
      EXPECT_TRUE(db.execute("commit"));
    }
  }
  PGresult* r = PQexec(pq.get(), ("select count(*), min(v) = max(v) from " + table).c_str());
  // Two starting modes times five entries make ten rows, and id has counted them.
  EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), std::to_string(id));
  EXPECT_EQ(std::string(PQgetvalue(r, 0, 1)), "t");
  PQclear(r);
  r = PQexec(pq.get(), ("select count(*) from " + table + "_canary").c_str());
  EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), "1");
  PQclear(r);
  direct("drop table " + table + "; drop table " + table + "_canary");
}

// On a database whose dates are day-month, '01/02/2024' is the 1st of
// February, through the API and the host class alike.
TEST_F(ApiMeaning, DatesAreReadInTheDatabasesOrder) {
  const std::string name = "api_dmy_" + std::to_string(::getpid());
  direct("drop database if exists " + name);
  ASSERT_TRUE(direct("create database " + name));
  // Recorded once the database exists, so TearDown drops it even if a later check stops the test.
  databases.push_back(name);
  // The setting reaches sessions that start after it, so it must come before the connections
  // below.
  ASSERT_TRUE(direct("alter database " + name + " set datestyle = 'SQL, DMY'"));
  // The first column tests how the API reads the date the server prints; in the second the server
  // itself compares with an unambiguous date. Month-day order would give 2 January instead.
  const std::string sql = "select '01/02/2024'::date, '01/02/2024'::date = date '2024-02-01'";
  for (const char* literals : {"", "backslash"}) {
    SCOPED_TRACE(literals);
    pghost::Database db = connected(literals, name);
    std::unique_ptr<pghost::RecordSet> rows = db.select(sql);
    ASSERT_NE(rows, nullptr) << db.errorMessage();
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->value(0).date(), std::optional<pghost::Date>(pghost::Date{2024, 2, 1}));
    EXPECT_EQ(rows->value(1).boolean(), std::optional<bool>(true));
  }
  // OpenPostgreSQLDatabase, the host class's global method.
  pghost::Database opened = runtime->openPostgreSQLDatabase(env.gatewayHost, env.gatewayPort, name,
                                                            env.superuser, "");
  ASSERT_TRUE(opened);
  std::unique_ptr<pghost::RecordSet> rows = opened.select(sql);
  ASSERT_NE(rows, nullptr) << opened.errorMessage();
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->value(0).date(), std::optional<pghost::Date>(pghost::Date{2024, 2, 1}));
  // Closed here because TearDown drops this database.
  opened.close();
}

}  // namespace
