// Database::stream against the real server, on both paths: the walk hands
// the same typed values as a RecordSet of the same select, stops early or
// fails part-way with the connection in step (and a transaction of the
// walk's own ended, the program's left open), and reports its errors as
// every other request does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "tests/integration/api/api_fixture.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

// A single connection carries the walks, the checks after them and the cleanup, so a walk that
// leaves unread rows or an open transaction behind shows up in the very next request.
class ApiStream : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    ASSERT_EQ(apitest::connectApiDatabase(env, db), "");
    table = "api_stream_" + std::to_string(::getpid());
    ASSERT_TRUE(db.execute("create table " + table + " (id int)")) << db.errorMessage();
  }
  // The rollback goes first because a test may stop inside an open or aborted transaction, and an
  // aborted one would refuse the drop. With none open it just warns, and both results are ignored
  // on purpose.
  void TearDown() override {
    (void)db.execute("rollback");
    (void)db.execute("drop table if exists " + table);
    db.close();
  }
  // True when no transaction block is open: COMMIT then only warns (25P01).
  bool idle() {
    // The probe changes what it measures: if a block was open, this commit ends it, and a second
    // call would return true. An aborted block is rolled back by it without the 25P01 warning, so
    // that counts as not idle as well.
    if (!db.execute("commit")) return false;
    for (const pghost::Diagnostic& n : db.notices())
      if (n.sqlstate == "25P01") return true;
    return false;
  }
  // The connection answers the next request as its own.
  void expectInStep() {
    // The text matches nothing the walks select, so a row left over from a walk would show as a
    // wrong value or as a second row.
    auto rows = db.select("select 'next request'");
    ASSERT_TRUE(rows) << db.errorMessage();
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->value(0).toString(), "next request");
    EXPECT_FALSE(rows->next());
  }

  pgtest::DevDbEnv env;
  pghost::Database db;
  std::string table;
};

// Both ways of walking, on whatever path the run has.
const pghost::StreamOptions ways[] = {{}, {3, true}};

TEST_F(ApiStream, ValuesAreThoseOfARecordSetOfTheSameSelect) {
  // The series is chosen for its edges: `big` exceeds 32 bits, n = 1 gives 29 February 2024 and
  // the first second of 2000, n = 3 gives a null text, and the bytea holds a zero byte.
  const std::string sql =
      "select n, n::int2 as s, n::int8 * 10000000000 as big, n % 2 = 0 as even, "
      "date '2024-02-28' + n as d, time '23:59:58' as t, "
      "timestamp '1999-12-31 23:59:59' + n * interval '1 s' as ts, "
      "case when n = 3 then null else E'line\\n' || repeat('x', n) end as txt, "
      "E'\\\\x00ff'::bytea as b, 1.5::float8 as f, n::numeric / 7 as num "
      "from generate_series(1, 7) n";
  auto records = db.select(sql);
  ASSERT_TRUE(records) << db.errorMessage();
  // The expected values are collected in full before a walk starts, as the walks use the same
  // connection. Raw bytes are copied into strings of their own, with no value for NULL so that it
  // stays distinct from an empty text.
  std::vector<std::vector<pghost::Value>> expected;
  std::vector<std::vector<std::optional<std::string>>> expectedRaw;
  while (records->next()) {
    expected.emplace_back();
    expectedRaw.emplace_back();
    for (int32_t c = 0; c < records->columnCount(); ++c) {
      expected.back().push_back(records->value(c));
      auto raw = records->rawValue(c);
      expectedRaw.back().push_back(raw ? std::optional<std::string>(std::string(*raw))
                                       : std::nullopt);
    }
  }
  for (const pghost::StreamOptions& way : ways) {
    SCOPED_TRACE(way.throughCursor ? "by a cursor" : "as the path walks");
    auto walk = db.stream(sql, way);
    ASSERT_TRUE(walk) << db.errorMessage();
    ASSERT_EQ(walk->columnCount(), records->columnCount());
    for (int32_t c = 0; c < walk->columnCount(); ++c) {
      EXPECT_EQ(walk->columnName(c), records->columnName(c));
      EXPECT_EQ(walk->columnType(c), records->columnType(c));
    }
    size_t row = 0;
    while (walk->next()) {
      // Fatal, so that a walk with too many rows does not index past the expected ones.
      ASSERT_LT(row, expected.size());
      for (int32_t c = 0; c < walk->columnCount(); ++c) {
        SCOPED_TRACE("row " + std::to_string(row) + " column " + walk->columnName(c));
        const pghost::Value v = walk->value(c);
        EXPECT_EQ(v.kind(), expected[row][c].kind());
        EXPECT_EQ(v.typeCode(), expected[row][c].typeCode());
        EXPECT_EQ(v.toString(), expected[row][c].toString());
        auto raw = walk->rawValue(c);
        EXPECT_EQ(raw ? std::optional<std::string>(std::string(*raw)) : std::nullopt,
                  expectedRaw[row][c]);
      }
      ++row;
    }
    // next() returns false both at the end and on an error; failed() tells the two apart.
    EXPECT_FALSE(walk->failed()) << db.errorMessage();
    EXPECT_EQ(row, expected.size());
    EXPECT_EQ(walk->rowsRead(), 7);
    EXPECT_TRUE(walk->finished());
    EXPECT_EQ(walk->value(0).kind(), pghost::Value::Kind::Null) << "no row is current at the end";
    EXPECT_TRUE(idle()) << "a walk by a cursor ends the transaction it began";
  }
}

TEST_F(ApiStream, AWalkStoppedEarlyLeavesTheConnectionInStep) {
  for (const pghost::StreamOptions& way : ways) {
    for (bool destroyed : {false, true}) {
      SCOPED_TRACE(std::string(way.throughCursor ? "by a cursor" : "as the path walks") +
                   (destroyed ? ", destroyed" : ", closed"));
      // About 40 MB of values, of which ten rows are read, so nearly the whole result is
      // outstanding when the walk is stopped.
      auto walk = db.stream("select n, repeat('y', 200) from generate_series(1, 200000) n", way);
      ASSERT_TRUE(walk) << db.errorMessage();
      for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(walk->next()) << db.errorMessage();
        EXPECT_EQ(walk->value(0).integer(), i);
      }
      // Both ways of giving up a walk have to free the connection. After reset() there is no
      // object left to ask; after close() the walk has to report a plain end, not a failure.
      if (destroyed) walk.reset();
      else walk->close();
      if (walk) {
        EXPECT_FALSE(walk->next());
        EXPECT_FALSE(walk->failed());
      }
      expectInStep();
      // For the walk by a cursor this shows that the transaction it began was ended, although the
      // rows were never read to the end.
      EXPECT_TRUE(idle());
    }
  }
}

TEST_F(ApiStream, AWalkInsideTheProgramsTransactionLeavesItOpen) {
  for (const pghost::StreamOptions& way : ways) {
    SCOPED_TRACE(way.throughCursor ? "by a cursor" : "as the path walks");
    ASSERT_TRUE(db.execute("begin")) << db.errorMessage();
    ASSERT_TRUE(db.execute("insert into " + table + " values (1)")) << db.errorMessage();
    {
      // One table row joined with 50 numbers gives 50 rows. The walk is destroyed at the end of
      // this block after the first, so it is cut short inside the program's transaction.
      auto walk = db.stream("select id from " + table + ", generate_series(1, 50)", way);
      ASSERT_TRUE(walk) << db.errorMessage();
      ASSERT_TRUE(walk->next()) << "the walk sees the transaction's own row";
      EXPECT_EQ(walk->value(0).integer(), 1);
    }
    // Had the walk committed on its way out, the insert would survive this rollback and the count
    // below would be 1.
    ASSERT_TRUE(db.execute("rollback")) << db.errorMessage();
    auto count = db.select("select count(*) from " + table);
    ASSERT_TRUE(count && count->next());
    EXPECT_EQ(count->value(0).toString(), "0") << "the insert was the program's to roll back";
  }
}

TEST_F(ApiStream, AnErrorPartWayFailsTheWalkAndRollsBackItsOwnTransaction) {
  for (const pghost::StreamOptions& way : ways) {
    SCOPED_TRACE(way.throughCursor ? "by a cursor" : "as the path walks");
    // The divisor is zero at n = 5000, so up to 4999 good rows come first and stream() itself
    // succeeds; the error arrives during the walk.
    auto walk = db.stream("select 10 / (5000 - n) from generate_series(1, 10000) n", way);
    ASSERT_TRUE(walk) << db.errorMessage();
    int64_t rows = 0;
    while (walk->next()) ++rows;
    EXPECT_TRUE(walk->failed());
    EXPECT_LT(rows, 5000) << "no row past the failing one is handed out";
    // Kept in a variable because the requests below replace the connection's last error.
    const pghost::Error e = db.error();
    EXPECT_EQ(e.code, pghost::errorCodeServerError) << e.text;
    EXPECT_EQ(e.sqlstate, "22012") << e.text;
    EXPECT_TRUE(e.connectionUsable);
    // A transaction left aborted by the walk would make this select fail with 25P02.
    expectInStep();
    EXPECT_TRUE(idle());
  }
}

TEST_F(ApiStream, FailuresBeforeTheFirstRowAreThoseOfSelect) {
  for (const pghost::StreamOptions& way : ways) {
    SCOPED_TRACE(way.throughCursor ? "by a cursor" : "as the path walks");
    // An error known before the first row gives no walk object at all, just as select gives no
    // record set.
    EXPECT_EQ(db.stream("select * from no_such_table_here", way), nullptr);
    EXPECT_EQ(db.error().sqlstate, "42P01") << db.errorMessage();
    EXPECT_EQ(db.error().code, pghost::errorCodeServerError);
    // The cursor's way may have begun a transaction before the statement was refused; it must not
    // outlive the failed call.
    EXPECT_TRUE(idle());

    db.setThrowOnError(true);
    EXPECT_THROW((void)db.stream("select * from no_such_table_here", way), pghost::DatabaseError);
    // Switched back because the checks that follow expect null for a failure, not an exception.
    db.setThrowOnError(false);

    // Parameters bind as select binds them; a count that does not match sends nothing.
    auto walk = db.stream("select ?::text || 'x'", {pghost::Param("it's")}, way);
    // The quote inside the value must come back as data: it's followed by x gives it'sx.
    ASSERT_TRUE(walk) << db.errorMessage();
    ASSERT_TRUE(walk->next());
    EXPECT_EQ(walk->value(0).toString(), "it'sx");
    walk.reset();
    // Two placeholders but one value.
    EXPECT_EQ(db.stream("select ?, ?", {pghost::Param(1)}, way), nullptr);
    expectInStep();
  }
}

TEST_F(ApiStream, AFailureInsideTheProgramsTransactionIsTheProgramsToEnd) {
  ASSERT_TRUE(db.execute("begin")) << db.errorMessage();
  // Past the first batch of a walk by a cursor, so the walk has begun.
  auto walk = db.stream("select 1 / (n - 2500) from generate_series(1, 5000) n");
  ASSERT_TRUE(walk) << db.errorMessage();
  while (walk->next()) {
  }
  EXPECT_TRUE(walk->failed());
  EXPECT_EQ(db.error().sqlstate, "22012");
  // Nothing is wrong with this statement; it is refused because the transaction is still there and
  // aborted. Had the walk rolled back by itself, it would succeed.
  EXPECT_FALSE(db.execute("select 1"));
  EXPECT_EQ(db.error().sqlstate, "25P02") << "the program's transaction is aborted, not ended";
  ASSERT_TRUE(db.execute("rollback"));
  expectInStep();
}

TEST_F(ApiStream, ATextACursorCannotTakeRunsAsSelectRunsIt) {
  for (const pghost::StreamOptions& way : ways) {
    SCOPED_TRACE(way.throughCursor ? "by a cursor" : "as the path walks");
    // DECLARE CURSOR takes a query, not an insert, and the leading blank and comment must not hide
    // which one this is. Without a returning clause the walk is valid but has no rows, which is
    // not a failure.
    auto walk = db.stream(" /* a */ insert into " + table + " values (7)", way);
    ASSERT_TRUE(walk) << db.errorMessage();
    EXPECT_FALSE(walk->next());
    EXPECT_FALSE(walk->failed());
    walk = db.stream("insert into " + table + " values (8), (9) returning id", way);
    ASSERT_TRUE(walk) << db.errorMessage();
    std::string ids;
    while (walk->next()) ids += walk->value(0).toString();
    // The ids 8 and 9 joined as text: the returned rows arrive once each and in order.
    EXPECT_EQ(ids, "89");
    // The opposite case, a real query that starts with neither `select` nor a blank but with a
    // comment and parentheses.
    walk = db.stream("-- a comment\n((select 'in parentheses'))", way);
    ASSERT_TRUE(walk) << db.errorMessage();
    ASSERT_TRUE(walk->next());
    EXPECT_EQ(walk->value(0).toString(), "in parentheses");
    // Just one row was read and the end not yet seen, so the walk is ended before the next
    // statement.
    walk.reset();
    // Clears 7, 8 and 9 so that the second way starts from an empty table.
    ASSERT_TRUE(db.execute("delete from " + table));
  }
}

TEST_F(ApiStream, AnotherRequestDuringAWalkEndsOrKeepsItAsThePathCan) {
  auto walk = db.stream("select n from generate_series(1, 100000) n");
  ASSERT_TRUE(walk) << db.errorMessage();
  ASSERT_TRUE(walk->next());
  // A whole request is sent and answered while the walk has 99,999 rows to go; it has to succeed
  // on either path, whatever becomes of the walk.
  expectInStep();
  if (env.direct) {
    // The connection had to be freed for the request: the walk's rest is gone.
    EXPECT_FALSE(walk->next());
    EXPECT_TRUE(walk->failed());
    EXPECT_NE(db.errorMessage().find("another request"), std::string::npos) << db.errorMessage();
  } else {
    // The cursor stays open in the walk's transaction: the walk goes on.
    int64_t rows = 1;
    while (walk->next()) ++rows;
    EXPECT_FALSE(walk->failed()) << db.errorMessage();
    // The count started at 1 for the row read before the other request, so the total shows that
    // none was lost or repeated.
    EXPECT_EQ(rows, 100000);
  }
  // The walk is released before the idle check, so that a transaction it may still hold is ended
  // first.
  walk.reset();
  expectInStep();
  EXPECT_TRUE(idle());
}

}  // namespace
