// The C++ API's parameters, notices and error values through the plugin and
// pggate, read back with libpq straight from the server.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "host/pghost.h"
#include "tests/integration/api/api_fixture.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

using pghost::Param;

using apitest::PqFinish;

class ApiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    pq.reset(PQconnectdb(env.upstream.c_str()));
    ASSERT_EQ(PQstatus(pq.get()), CONNECTION_OK) << PQerrorMessage(pq.get());
    ASSERT_EQ(apitest::connectApiDatabase(env, db), "");
    // ctest runs each case in a process of its own, several at once.
    people = "api_people_" + std::to_string(::getpid());
    types = "api_types_" + std::to_string(::getpid());
    direct("create table " + people + " (name text, born date)");
  }
  void TearDown() override {
    db.close();
    if (pq != nullptr) direct("drop table if exists " + people + "; drop table if exists " + types);
  }
  void direct(const std::string& sql) {
    PGresult* r = PQexec(pq.get(), sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  // The one value a libpq query reads (none for NULL).
  std::optional<std::string> directValue(const std::string& sql) {
    PGresult* r = PQexec(pq.get(), sql.c_str());
    std::optional<std::string> value;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0))
      value = PQgetvalue(r, 0, 0);
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return value;
  }
  int32_t countThroughPlugin(const std::string& sql, const std::vector<Param>& params) {
    std::unique_ptr<pghost::RecordSet> rows = db.select(sql, params);
    EXPECT_NE(rows, nullptr) << db.errorMessage();
    if (rows == nullptr || !rows->next()) return -1;
    return static_cast<int32_t>(rows->value(0).integer64().value_or(-1));
  }

  pgtest::DevDbEnv env;
  std::unique_ptr<PGconn, PqFinish> pq;
  pghost::Database db;
  std::string people, types;
};

// Once C++ has read its escapes, the text starts with one backslash and one quote, followed by or
// 1=1 --.
const char injection[] = "\\' or 1=1 --";

// Quoting by doubling the quote, as programs without parameters do, lets the
// string end its literal on a backslash-escaping connection; a parameter never.
TEST_F(ApiServer, InjectionMatchesNoRowThroughAParameter) {
  for (const char* name : {"Ada", "Alan", "Grace"})
    ASSERT_TRUE(db.execute("insert into " + people + " values (?, ?)", {name, pghost::Date{1900, 1, 1}}))
        << db.errorMessage();

  EXPECT_EQ(countThroughPlugin("select count(*) from " + people + " where name = ?", {injection}), 0);
  EXPECT_EQ(countThroughPlugin("select count(*) from " + people + " where name = " +
                                   pghost::quote(injection), {}), 0);
  // Under the API's standard literals the doubled form is psql's quoting and holds.
  std::string doubled;
  for (char c : std::string(injection)) doubled += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string byDoubling = "select count(*) from " + people + " where name = '" + doubled + "'";
  EXPECT_EQ(countThroughPlugin(byDoubling, {}), 0);
  // The fault the parameter removes: on a backslash connection it matches every row.
  ASSERT_TRUE(db.execute("set standard_conforming_strings = off")) << db.errorMessage();
  EXPECT_EQ(db.stringLiterals(), std::optional<pghost::StringLiterals>(pghost::StringLiterals::backslash));
  EXPECT_EQ(countThroughPlugin(byDoubling, {}), 3);
  EXPECT_EQ(countThroughPlugin("select count(*) from " + people + " where name = ?", {injection}), 0);
  ASSERT_TRUE(db.execute("reset standard_conforming_strings")) << db.errorMessage();

  // And the value itself goes in and comes out whole.
  ASSERT_TRUE(db.execute("insert into " + people + " values (?, null)", {injection}));
  EXPECT_EQ(countThroughPlugin("select count(*) from " + people + " where name = ?", {injection}), 1);
}

// Every API type written through a parameter, read back by libpq as the server keeps it.
TEST_F(ApiServer, EveryTypeGoesInExactly) {
  direct("create table " + types + " (v_text text, v_small int2, v_int int4, v_big int8, v_real float4, "
         "v_double float8, v_bool bool, v_date date, v_time time, v_stamp timestamp, v_null text, "
         "v_bytes bytea)");
  // Holds a tab, both kinds of quote, a backslash, a two-byte UTF-8 letter and a question mark,
  // which must not be taken for a placeholder since it is part of a value.
  const std::string text = "tab\there, quote ' backslash \\ dq \" caf\xc3\xa9 ?";
  // The values sit at edges: 2147483647 is the largest int4, and 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, so a detour through one would change the last digit. The bytes
  // need the explicit length 5 because the first of them is zero.
  ASSERT_TRUE(db.execute("insert into " + types + " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         {text, static_cast<int16_t>(-7), 2147483647, int64_t{-9007199254740993},
                          2.5f, -0.1, true, pghost::Date{1815, 12, 10}, pghost::Time{23, 59, 58},
                          pghost::Timestamp{{2026, 12, 24}, {6, 30, 0}}, nullptr,
                          Param::bytes(std::string("\0\x01\\'\xff", 5))}))
      << db.errorMessage();
  struct Column {
    const char* name;
    std::optional<std::string> text;
  };
  // The first member is pasted in as an expression, so the bytea column can be read as hex: zero,
  // 1, backslash, quote and 255 give 00015c27ff. The ::text cast makes the bool read "true" where
  // libpq would otherwise show "t".
  const Column columns[] = {
      {"v_text", text},
      {"v_small", "-7"},
      {"v_int", "2147483647"},
      {"v_big", "-9007199254740993"},
      {"v_real", "2.5"},
      {"v_double", "-0.1"},
      {"v_bool", "true"},
      {"v_date", "1815-12-10"},
      {"v_time", "23:59:58"},
      {"v_stamp", "2026-12-24 06:30:00"},
      {"v_null", std::nullopt},
      {"encode(v_bytes, 'hex')", "00015c27ff"},
  };
  for (const Column& c : columns)
    EXPECT_EQ(directValue(std::string("select ") + c.name + "::text from " + types), c.text) << c.name;
}

TEST_F(ApiServer, ANoticeAloneIsSuccessAndCanBeRead) {
  // SetUp has already made this table, so the statement does nothing but raise a notice.
  const std::string create = "create table if not exists " + people + " (name text, born date)";
  ASSERT_TRUE(db.execute(create)) << db.errorMessage();
  pghost::Error e = db.error();
  EXPECT_TRUE(e.isNotice()) << e.code;
  // An error object holding a notice has a text yet tests as false, so callers can check it like a
  // plain success.
  EXPECT_FALSE(e);
  EXPECT_NE(e.text.find("already exists"), std::string::npos) << e.text;

  const std::string noisy = "api_noisy_" + std::to_string(::getpid());
  direct("create function " + noisy + "() returns int language plpgsql as "
         "$$ begin raise notice 'counted'; return 1; end $$");
  // Here the notice arrives together with a row, and must not cost the caller the record set.
  std::unique_ptr<pghost::RecordSet> rows = db.select("select " + noisy + "()");
  ASSERT_NE(rows, nullptr) << db.errorMessage();
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->value(0).toString(), "1");
  rows.reset();
  direct("drop function " + noisy + "()");
}

// A refused statement is a value: its code and text, the connection still
// usable; a parameter count that does not match sends nothing at all.
TEST_F(ApiServer, ErrorsAreValuesAndTheConnectionStaysUsable) {
  EXPECT_EQ(db.select("select * from api_no_such_table"), nullptr);
  pghost::Error e = db.error();
  EXPECT_EQ(e.code, pghost::errorCodeServerError);
  EXPECT_NE(e.text.find("api_no_such_table"), std::string::npos) << e.text;
  EXPECT_TRUE(e.connectionUsable);

  // One value for two placeholders gives the code -1, not the server error code seen above. The
  // count read over libpq confirms that no row was written.
  EXPECT_FALSE(db.execute("insert into " + people + " values (?, ?)", {"only one"}));
  EXPECT_EQ(db.error().code, -1);
  EXPECT_TRUE(db.error().connectionUsable);
  EXPECT_EQ(directValue("select count(*) from " + people), "0");

  EXPECT_EQ(countThroughPlugin("select count(*) from " + people, {}), 0);
  // A call that succeeds resets the code left by the one before it.
  EXPECT_EQ(db.error().code, 0);

  // From here on a failure is thrown instead of returned; FAIL is reached only if execute comes
  // back normally.
  db.setThrowOnError(true);
  try {
    static_cast<void>(db.execute("insert into api_no_such_table values (1)"));
    FAIL() << "no exception";
  } catch (const pghost::DatabaseError& thrown) {
    EXPECT_EQ(thrown.error().code, pghost::errorCodeServerError);
  }
  EXPECT_TRUE(db.execute("create table if not exists " + people + " (name text)"));   // a notice: no throw
}

}  // namespace
