// Values the host's layouts cannot hold, against the real server: int8 and oid
// beyond the 32-bit range, dates outside the plain ISO form, and the rows of a
// binary cursor. Each arrives as its text (code 5) or read from its binary
// form, never as a wrong number or date; libpq reads the same values to compare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/engine/engine_test_support.h"

using namespace enginetest;

namespace {

// The one value of a one-row, one-column select through the plugin.
pghost::Value single(pghost::Database& db, const std::string& sql, int32_t* columnType = nullptr) {
  std::unique_ptr<pghost::RecordSet> rs = db.select(sql);
  EXPECT_NE(rs, nullptr) << sql << ": " << db.errorMessage();
  if (rs == nullptr || !rs->next()) return pghost::Value();
  if (columnType != nullptr) *columnType = rs->columnType(0).value_or(-1);
  return rs->value(0);
}

TEST_F(EngineServerTest, BigIntegersArriveAsTextAndSmallOnesAsIntegers) {
  struct Case {
    std::string expression;
    std::string text;   // what libpq reads
    bool asText;        // outside the signed 32-bit range
  } cases[] = {
      {"4294967301::int8", "4294967301", true},        // was 5
      {"4294967295::oid", "4294967295", true},         // was -1
      {"2147483648::int8", "2147483648", true},
      {"(-9223372036854775808)::int8", "-9223372036854775808", true},
      {"2147483647::int8", "2147483647", false},
      {"(-2147483648)::int8", "-2147483648", false},
      {"42::oid", "42", false},
  };
  for (const Case& c : cases) {
    int32_t columnType = 0;
    pghost::Value v = single(db, "select " + c.expression, &columnType);
    EXPECT_EQ(columnType, pghost::fieldTypeInteger) << c.expression;   // the column keeps its code
    TextRows libpq = directRows("select " + c.expression);
    ASSERT_EQ(libpq[0][0], c.text);
    if (c.asText) {
      EXPECT_EQ(v.kind(), pghost::Value::Kind::Text) << c.expression;
      EXPECT_EQ(v.bytes(), c.text);
    } else {
      EXPECT_EQ(v.integer(), std::stoll(c.text)) << c.expression;
    }
    EXPECT_EQ(v.integer64(), std::stoll(c.text)) << c.expression;
  }

  // A sum over many rows: 100,000 values of 50,000 each make 5,000,000,000
  // (was 705032704, the sum modulo 2^32).
  createTable("engit_many", "n int8");
  direct("insert into engit_many select 50000 from generate_series(1, 100000)");
  pghost::Value sum = single(db, "select sum(n)::int8 from engit_many");
  EXPECT_EQ(sum.kind(), pghost::Value::Kind::Text);
  EXPECT_EQ(sum.bytes(), "5000000000");
  EXPECT_EQ(sum.integer64(), 5000000000LL);
  pghost::Value count = single(db, "select count(*) from engit_many");
  EXPECT_EQ(count.integer(), 100000);   // int8 within the range stays an integer
}

TEST_F(EngineServerTest, DatesOutsideThePlainIsoFormArriveAsText) {
  createTable("engit_dates", "k int4, d date, ts timestamptz");
  direct("insert into engit_dates values"
         " (1, 'infinity', 'infinity'), (2, '-infinity', '-infinity'),"
         " (3, '0044-03-15 BC', '0044-03-15 12:00:00+00 BC'), (4, '12345-06-07', '12345-06-07 01:02:03+00'),"
         " (5, '2004-05-12', '2004-05-12 16:26:16.5+02'), (6, '0001-01-01', '0001-01-01 00:00:00+00')");
  const std::string select = "select d, ts from engit_dates order by k";
  TextRows expected = directRows(select);
  std::unique_ptr<pghost::RecordSet> rs = db.select(select);
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  const int32_t codes[] = {pghost::fieldTypeDate, pghost::fieldTypeTimestamp};
  size_t row = 0;
  for (; rs->next(); ++row) {
    ASSERT_LT(row, expected.size());
    for (int32_t c = 0; c < 2; ++c) {
      EXPECT_TRUE(matchesLibpq(rs->value(c), codes[c], expected[row][c])) << "row " << row;
      EXPECT_EQ(rs->columnType(c), codes[c]);
    }
  }
  EXPECT_EQ(row, expected.size());
  // The forms that were read at fixed places, spelled out.
  EXPECT_EQ(single(db, "select 'infinity'::date").bytes(), "infinity");                // was 0000-00-00
  EXPECT_EQ(single(db, "select '0044-03-15 BC'::date").bytes(), "0044-03-15 BC");      // was 0044-03-15
  EXPECT_EQ(single(db, "select '12345-06-07'::date").bytes(), "12345-06-07");          // was 1234-00-00
  EXPECT_EQ(single(db, "select '2004-05-12'::date").date(), (pghost::Date{2004, 5, 12}));
}

TEST_F(EngineServerTest, BinaryCursorRowsAreReadFromTheirBinaryForms) {
  createTable("engit_binary", "i int4, b int8, o oid, s int2, ok bool, d date, t text");
  direct("insert into engit_binary values (1234, 4294967301, 4294967295, -12, true, '2004-05-12', 'abc'),"
         " (-1, 7, 42, 300, false, 'infinity', '')");
  ASSERT_TRUE(db.execute("begin")) << db.errorMessage();
  ASSERT_TRUE(db.execute("declare engit_c binary cursor for select * from engit_binary order by i desc"))
      << db.errorMessage();
  std::unique_ptr<pghost::RecordSet> rs = db.select("fetch all in engit_c");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).integer(), 1234);   // was 0
  EXPECT_EQ(rs->value(1).bytes(), "4294967301");
  EXPECT_EQ(rs->value(1).integer64(), 4294967301LL);
  EXPECT_EQ(rs->value(2).bytes(), "4294967295");
  EXPECT_EQ(rs->value(3).smallint(), -12);
  EXPECT_EQ(rs->value(4).boolean(), true);
  EXPECT_EQ(rs->value(5).date(), (pghost::Date{2004, 5, 12}));   // was 0000-00-00
  EXPECT_EQ(rs->value(6).bytes(), "abc");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).integer(), -1);
  EXPECT_EQ(rs->value(1).integer(), 7);
  EXPECT_EQ(rs->value(2).integer(), 42);
  EXPECT_EQ(rs->value(3).smallint(), 300);
  EXPECT_EQ(rs->value(4).boolean(), false);
  // infinity in binary is the largest day count: its bytes, as text, not a date.
  EXPECT_EQ(rs->value(5).kind(), pghost::Value::Kind::Text);
  EXPECT_EQ(rs->value(5).bytes(), std::string("\x7F\xFF\xFF\xFF"));
  EXPECT_FALSE(rs->next());
  rs.reset();
  EXPECT_TRUE(db.execute("rollback")) << db.errorMessage();
}

}  // namespace
