// Writing through the plugin against the real server: inserts of every type,
// an edited row committed, and hostile values through insert and update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/engine/engine_test_support.h"

using namespace enginetest;

namespace {

using pghost::Change;
using pghost::Field;

// Sends rows through the plugin's insertRecord and updateRow and checks what the server stored
// over the separate libpq connection, so a mistake shared by the plugin's writing and reading
// cannot hide. Inserts are read back directly, while edits are followed by an explicit commit
// before libpq looks. The tests go from one value per column type, through a plain edit, to
// strings full of quotes and backslashes. byteaInput and hexOf prepare the bytes sent and the hex
// expected for bytea columns.
TEST_F(EngineServerTest, InsertRecordsOfEveryTypeAndReadThemBack) {
  createTable("engit_insert",
              "s int2, i int4, b int8, bp char(4), t text, f4 float4, f8 float8, d date, tm time,"
              " tsz timestamptz, m money, bo bool, nu numeric(10,3), by bytea");
  // Built with a count because a "\0" literal would be taken as an empty C string.
  const std::string zero(1, '\0');
  // The two texts differ where the server normalizes: char(4) pads ab to four characters, and
  // numeric(10,3) shows -0.5 as -0.500. In the bytea row two backslashes go in, one is stored, and
  // escape output doubles it again.
  struct Case {
    const char* column;
    int32_t code;
    std::optional<std::string> value;
    std::optional<std::string> libpqText;   // how libpq reads the stored value back
  } cases[] = {
      {"s", pghost::fieldTypeSmallint, "-12", "-12"},
      {"i", pghost::fieldTypeInteger, "+123456", "123456"},
      {"b", pghost::fieldTypeInteger, "9000000000", "9000000000"},
      {"bp", pghost::fieldTypeChar, "ab", "ab  "},
      {"t", pghost::fieldTypeText, "it's \"quoted\" \\ text", "it's \"quoted\" \\ text"},
      {"f4", pghost::fieldTypeFloat, "1.5", "1.5"},
      {"f8", pghost::fieldTypeDouble, "-3.5e2", "-350"},
      {"d", pghost::fieldTypeDate, "2004-05-12", "2004-05-12"},
      {"tm", pghost::fieldTypeTime, "16:26:16", "16:26:16"},
      {"tsz", pghost::fieldTypeTimestamp, "2004-05-12 16:26:16+00", std::nullopt},
      {"m", pghost::fieldTypeMoney, "12.34", std::nullopt},
      {"bo", pghost::fieldTypeBoolean, "true", "t"},
      {"nu", pghost::fieldTypeNumeric, "-0.5", "-0.500"},
      // A bytea value is bytea input text: its own backslashes come doubled.
      {"by", pghost::fieldTypeBinary, "a" + zero + "b'\\\\", "a\\000b'\\\\"},
  };
  std::vector<Field> fields;
  std::string columns;
  for (const Case& c : cases) {
    // Fields and the select list are built in the same order, so one index serves cases, the
    // stored row and the record set's columns.
    fields.push_back(Field{c.column, c.value, c.code});
    columns += std::string(columns.empty() ? "" : ", ") + c.column;
  }
  ASSERT_TRUE(db.insertRecord("engit_insert", fields)) << db.errorMessage();
  TextRows stored = directRows("select " + columns + " from engit_insert");
  ASSERT_EQ(stored.size(), 1u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Timestamp and money texts depend on the session's time zone and locale; the server compares
    // those two itself in the query below.
    if (cases[i].libpqText) {
      EXPECT_EQ(stored[0][i], cases[i].libpqText) << cases[i].column;
    }
  }
  EXPECT_EQ(directRows("select tsz = '2004-05-12 16:26:16+00', m = 12.34::money from engit_insert"),
            (TextRows{{std::string("t"), std::string("t")}}));

  // Values without a host string and non-numbers in number columns.
  ASSERT_TRUE(db.insertRecord("engit_insert", {{"t", std::nullopt, pghost::fieldTypeText},
                                               {"s", "7", pghost::fieldTypeSmallint}}))
      << db.errorMessage();
  // The missing value is stored as an empty string, not NULL: directRows would give nullopt for
  // NULL.
  EXPECT_EQ(directRows("select t from engit_insert where s = 7"), (TextRows{{std::string("")}}));
  // 12a starts with digits but is not a whole number, so the insert must be refused rather than
  // store 12.
  EXPECT_FALSE(db.insertRecord("engit_insert", {{"i", "12a", pghost::fieldTypeInteger}}));
  EXPECT_EQ(db.errorCode(), 1004);

  // What went in reads back through the plugin as libpq reads it.
  std::unique_ptr<pghost::RecordSet> rs = db.select("select " + columns + " from engit_insert where s = -12");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  TextRows direct = directRows("select " + columns + " from engit_insert where s = -12");
  // The filter on s = -12 picks the first insert, as the table now also holds the row with s = 7.
  for (int32_t c = 0; c < rs->columnCount(); ++c)
    EXPECT_TRUE(matchesLibpq(rs->value(c), *rs->columnType(c), direct[0][c])) << cases[c].column;
}

TEST_F(EngineServerTest, EditARowCommitAndReadTheNewValue) {
  createTable("engit_edit", "id int4, name text, ok bool, note text");
  // Row 7 has a null note, so the edit must also work on a row with a NULL in it. Row 8 shows that
  // nothing else was changed.
  direct("insert into engit_edit values (7, 'O''Brien', true, null), (8, 'Other', false, 'x')");
  std::unique_ptr<pghost::RecordSet> rs = db.select("select * from engit_edit where id = 7");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  // Change takes the column's zero-based place in the select: 1 is name, 2 is ok and 3 is note.
  // The id at 0 is left alone.
  ASSERT_TRUE(rs->updateRow({Change{1, std::string("Smith")}, Change{2, std::string("FALSE")},
                             Change{3, std::string("n'ote")}}));
  EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();
  // libpq is another session and cannot see the edit until it is committed.
  ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
  EXPECT_EQ(directRows("select id, name, ok, note from engit_edit order by id"),
            (TextRows{{std::string("7"), std::string("Smith"), std::string("f"), std::string("n'ote")},
                      {std::string("8"), std::string("Other"), std::string("f"), std::string("x")}}));

  // The record set keeps what it read; a new select shows the new value.
  EXPECT_EQ(rs->value(1).toString(), "O'Brien");
  std::unique_ptr<pghost::RecordSet> again = db.select("select name from engit_edit where id = 7");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->next());
  EXPECT_EQ(again->value(0).toString(), "Smith");
}

// The bytea input text of bytes: backslashes doubled, everything else as it is.
std::string byteaInput(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return text;
}

// Gives two lowercase digits a byte, the same form as the server's encode(raw, 'hex'); a quote,
// byte 0x27, becomes 27.
std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Taken as unsigned so that bytes from 0x80 up do not shift to a negative index.
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

TEST_F(EngineServerTest, HostileValuesArriveIntactAndTheCanarySurvives) {
  createTable("engit_hostile", "id int4, v text, raw bytea");
  // The values below try to drop or empty this table, which works only if one of them breaks out
  // of its literal.
  createTable("engit_canary", "x int");
  direct("insert into engit_canary values (1)");
  const std::string zero(1, '\0');
  // Doubling quotes alone is not enough where backslashes escape: x\' would become x\'', whose
  // first quote is escaped and whose second ends the literal. The value \000 is four characters of
  // text and must not turn into a zero byte.
  const std::string hostile[] = {"O'Brien", "a\\", "x\\'; drop table engit_canary; --",
                                 "x'; drop table engit_canary; --", "say \"hi\"", "\\", "'",
                                 "''", "\\000", "\\'); delete from engit_canary; --"};
  int id = 0;
  for (const std::string& value : hostile) {
    const std::string key = std::to_string(++id);
    // With the zero byte in the middle, a value cut short at it would lose its second half and
    // fail the hex comparison.
    const std::string raw = value + zero + value;
    ASSERT_TRUE(db.insertRecord("engit_hostile", {{"id", key, pghost::fieldTypeInteger},
                                                  {"v", value, pghost::fieldTypeText},
                                                  {"raw", byteaInput(raw), pghost::fieldTypeBinary}}))
        << value << ": " << db.errorMessage();
    EXPECT_EQ(directRows("select v, encode(raw, 'hex') from engit_hostile where id = " + key),
              (TextRows{{value, hexOf(raw)}}))
        << value;

    // The hostile value is also what the WHERE clause must match when the row is edited.
    std::unique_ptr<pghost::RecordSet> rs =
        db.select("select id, v, raw from engit_hostile where id = " + key);
    ASSERT_NE(rs, nullptr) << db.errorMessage();
    ASSERT_TRUE(rs->next());
    const std::string edited = value + "|" + value;
    // Here the zero byte comes last, where a dropped final byte would show.
    ASSERT_TRUE(rs->updateRow({Change{1, edited}, Change{2, byteaInput(edited + zero)}}));
    EXPECT_EQ(db.errorCode(), 0) << value << ": " << db.errorMessage();
    ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
    EXPECT_EQ(directRows("select v, encode(raw, 'hex') from engit_hostile where id = " + key),
              (TextRows{{edited, hexOf(edited + zero)}}))
        << value;
    // A dropped canary makes this query fail and an emptied one returns no rows, so either is
    // caught at the value that caused it.
    EXPECT_EQ(directRows("select x from engit_canary"), (TextRows{{std::string("1")}})) << value;
  }
  // One row for each value, ten in all, shows that no statement added or removed rows on the side.
  EXPECT_EQ(directRows("select count(*) from engit_hostile"),
            (TextRows{{std::to_string(std::size(hostile))}}));
}

}  // namespace
