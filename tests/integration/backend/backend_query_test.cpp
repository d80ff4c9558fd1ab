// Queries through the plugin against the real server: the type code of every
// mapped type as libpq sees the same columns, and texts of several statements
// that must leave the connection in step.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>

#include "tests/integration/backend/backend_server.h"

namespace {

// Turns a list of typed literals into one wide select and compares, column by column, what libpq
// and the plugin say about it. List and select are tied by position: entry i becomes column ci.
// The remaining cases use the one connection that SetUp opens, so part of a response left unread
// would show up in a later query. The single-value helper serves as that probe after texts of
// several statements and after errors.
struct TypedLiteral {
  const char* expression;
  Oid oid;        // what the server reports for it
  int32_t code;   // the host field type code the plugin must give
};

// Codes are shared: int4, int8, oid, xid and cid all give 3, while timestamp without time zone,
// interval and arrays give 255. The last entry shows that a NULL still has its column's type.
const TypedLiteral literals[] = {
    {"12::int2", 21, 2},
    {"123456::int4", 23, 3},
    {"4294967301::int8", 20, 3},
    {"42::oid", 26, 3},
    {"'5'::xid", 28, 3},
    {"'7'::cid", 29, 3},
    {"'x'::\"char\"", 18, 4},
    {"'a_name'::name", 19, 4},
    {"'abc'::char(5)", 1042, 4},
    {"'some text'::text", 25, 5},
    {"'vc'::varchar(9)", 1043, 5},
    {"1.5::float4", 700, 6},
    {"-2.25::float8", 701, 7},
    {"'2004-05-12'::date", 1082, 8},
    {"'16:26:16'::time", 1083, 9},
    {"'16:26:16+02'::timetz", 1266, 9},
    {"'2004-05-12 16:26:16+02'::timestamptz", 1184, 10},
    {"12.34::money", 790, 11},
    {"true", 16, 12},
    {"123.456::numeric", 1700, 13},
    {"'a\\\\000b'::bytea", 17, 14},
    {"'2004-05-12 16:26:16'::timestamp", 1114, 255},
    {"'1 day'::interval", 1186, 255},
    {"'{1,2}'::int4[]", 1007, 255},
    {"null::int4", 23, 3},
};

std::string selectOfLiterals() {
  std::string sql = "select ";
  for (size_t i = 0; i < sizeof literals / sizeof literals[0]; ++i) {
    if (i > 0) sql += ", ";
    // Gives "select 12::int2 as c0, 123456::int4 as c1" and so on. The numbered aliases let the
    // test check that each column comes back in its own place.
    sql += std::string(literals[i].expression) + " as c" + std::to_string(i);
  }
  return sql;
}

class Queries : public backendit::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // code would go on to use a runtime pointer that may be null.
    if (HasFatalFailure()) return;
    db = object(env.superuser);
    ASSERT_TRUE(db.connect()) << db.errorMessage();
  }
  // The single value of a one-row, one-column select, as text.
  std::string single(const std::string& sql) {
    std::unique_ptr<pghost::RecordSet> rs = db.select(sql);
    EXPECT_NE(rs, nullptr) << sql << ": " << db.errorMessage();
    // The marker equals none of the expected values, so the caller's comparison fails as well.
    if (rs == nullptr || !rs->next()) return "<no row>";
    return rs->value(0).toString();
  }
  pghost::Database db;
};

TEST_F(Queries, EveryMappedTypeGetsItsCode) {
  const std::string sql = selectOfLiterals();
  // The server's own view of the same columns, so the table above is checked too.
  PGconn* pq = PQconnectdb(env.upstream.c_str());
  ASSERT_EQ(PQstatus(pq), CONNECTION_OK) << PQerrorMessage(pq);
  PGresult* direct = PQexec(pq, sql.c_str());
  ASSERT_EQ(PQresultStatus(direct), PGRES_TUPLES_OK) << PQresultErrorMessage(direct);

  std::unique_ptr<pghost::RecordSet> rs = db.select(sql);
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  const int n = static_cast<int>(sizeof literals / sizeof literals[0]);
  // Must hold before the loop, which uses one index for the list, the libpq result and the record
  // set.
  ASSERT_EQ(rs->columnCount(), n);
  ASSERT_TRUE(rs->next());
  for (int i = 0; i < n; ++i) {
    // Adds the literal to any failure in this round, since an index alone says little.
    SCOPED_TRACE(literals[i].expression);
    EXPECT_EQ(PQftype(direct, i), literals[i].oid);
    EXPECT_EQ(rs->columnName(i), "c" + std::to_string(i));
    EXPECT_EQ(rs->columnType(i), std::optional<int32_t>(literals[i].code));
    EXPECT_EQ(rs->value(i).isNull(), PQgetisnull(direct, 0, i) == 1);
  }
  EXPECT_FALSE(rs->next()) << "one row";
  // Freed only now because the loop above reads types and null flags from it.
  PQclear(direct);
  PQfinish(pq);
}

TEST_F(Queries, ManyRowsNullsAndEscapedZeroBytes) {
  std::unique_ptr<pghost::RecordSet> rs = db.select(
      "select g, case when g % 3 = 0 then null else 'r' || g end, E'a\\\\000b'::bytea "
      "from generate_series(1, 250) g");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  EXPECT_EQ(rs->rowCount(), std::optional<int32_t>(250));
  int rows = 0;
  while (rs->next()) {
    ++rows;
    EXPECT_EQ(rs->value(0).integer(), std::optional<int32_t>(rows));
    EXPECT_EQ(rs->value(1).isNull(), rows % 3 == 0);
    EXPECT_EQ(rs->value(2).bytes(), std::string("a\0b", 3));
  }
  EXPECT_EQ(rows, 250);
}

TEST_F(Queries, TextsOfSeveralStatementsKeepTheConnectionInStep) {
  std::unique_ptr<pghost::RecordSet> first = db.select("select 1; select 2; select 3");
  ASSERT_NE(first, nullptr) << db.errorMessage();
  ASSERT_TRUE(first->next());
  EXPECT_EQ(first->value(0).toString(), "1") << "the first statement's rows";
  EXPECT_EQ(db.errorCode(), 0);
  EXPECT_EQ(single("select 'next'"), "next") << "the next call reads its own response";

  ASSERT_TRUE(db.execute("create temporary table backendit_steps (n int4); "
                         "insert into backendit_steps values (1); select * from backendit_steps; "
                         "insert into backendit_steps values (2)"))
      << db.errorMessage();
  EXPECT_EQ(single("select count(*) from backendit_steps"), "2");

  // A later statement that fails makes the request a failure; the first
  // statement's rows are kept for a program that asks.
  EXPECT_EQ(db.select("select 1; select 1/0"), nullptr);
  EXPECT_EQ(db.errorCode(), 1004);
  std::unique_ptr<pghost::RecordSet> failing = db.takePartialResult();
  ASSERT_NE(failing, nullptr) << "the first result is kept";
  ASSERT_TRUE(failing->next());
  EXPECT_EQ(failing->value(0).toString(), "1");
  EXPECT_NE(db.errorMessage().find("division by zero"), std::string::npos) << db.errorMessage();
  EXPECT_EQ(single("select 'after the error'"), "after the error");
}

TEST_F(Queries, CommandsErrorsAndEmptyTexts) {
  // A text without any statement counts as success.
  EXPECT_TRUE(db.execute("")) << db.errorMessage();
  EXPECT_TRUE(db.execute("set search_path = public")) << db.errorMessage();
  EXPECT_FALSE(db.execute("select * from no_such_table_anywhere"));
  EXPECT_EQ(db.errorCode(), 1004);
  EXPECT_NE(db.errorMessage().find("no_such_table_anywhere"), std::string::npos);
  // Shows that the refused statement left neither an unread response nor a broken session behind.
  EXPECT_EQ(single("select 'still fine'"), "still fine");
}

}  // namespace
