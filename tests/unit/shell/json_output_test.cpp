// The --json line: escaping, bytes that are not UTF-8, typed values, the
// object for a command and for a failed connection.
#include "shell/json_output.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

// The tests build up from text to whole lines: jsonText encodes a string, jsonCell picks the JSON
// kind for one value, and jsonOutcome puts a command's result, errors, notices and table into one
// object. Whole objects are mostly compared as complete strings, which also fixes the order of the
// keys and the absence of blanks, so a new or moved key shows up here. A failed connection has its
// own, shorter object.
TEST(JsonText, EscapesQuotesBackslashesAndControlCharacters) {
  // The input with a NUL is built with an explicit length, as a plain literal would end at that
  // byte. Byte 0x7f and valid multibyte characters pass through unescaped; only the controls below
  // 0x20, the quote and the backslash are rewritten.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"\b\f", "\"\\b\\f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(jsonText(input), expected);
}

// One bad byte changes the form of the whole value, not just of that byte: "ab" followed by e9
// becomes 6162e9, good letters included. A reader can tell the cases apart because text is a JSON
// string and hex is an object.
TEST(JsonText, BytesThatAreNotUtf8BecomeHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xff", "{\"hex\":\"ff\"}"},
      {"ab\xe9", "{\"hex\":\"6162e9\"}"},          // a Latin-1 byte
      {"\xc0\xaf", "{\"hex\":\"c0af\"}"},          // overlong '/'
      {"\xed\xa0\x80", "{\"hex\":\"eda080\"}"},    // a surrogate
      {"\xe2\x82", "{\"hex\":\"e282\"}"},          // cut short
      {"\xf4\x90\x80\x80", "{\"hex\":\"f4908080\"}"},  // above U+10FFFF
      {std::string("\x00\xfe", 2), "{\"hex\":\"00fe\"}"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(jsonText(input), expected);
}

// A number is written with the digits it was given, without quotes, and an empty text stays "" so
// that it differs from null. Text cells follow the same UTF-8 rule as jsonText, so a lone 0x80
// turns into a hex object.
TEST(JsonCell, ValuesKeepTheirKinds) {
  EXPECT_EQ(jsonCell(Cell::null()), "null");
  EXPECT_EQ(jsonCell(Cell::number("-12")), "-12");
  EXPECT_EQ(jsonCell(Cell::boolean(true)), "true");
  EXPECT_EQ(jsonCell(Cell::boolean(false)), "false");
  EXPECT_EQ(jsonCell(Cell::textValue("2004-05-12")), "\"2004-05-12\"");
  EXPECT_EQ(jsonCell(Cell::textValue("")), "\"\"");
  EXPECT_EQ(jsonCell(Cell::textValue("\x80")), "{\"hex\":\"80\"}");
}

TEST(JsonOutcome, SelectLineHasColumnsWithTypesAndRows) {
  Outcome outcome;
  outcome.command = "select 1::int2 as a, true as b, date '2004-05-12' as c";
  ResultTable table;
  // The fourth column has no type number and must still be listed, with null as its type, so that
  // columns and row values line up by position.
  table.columns = {{"a", 2}, {"b", 12}, {"c", 8}, {"d", std::nullopt}};
  table.rows = {{Cell::number("1"), Cell::boolean(true), Cell::textValue("2004-05-12"), Cell::null()}};
  outcome.table = table;
  // The status text is set only to prove that it is left out, which the comparison of the full
  // string below does.
  outcome.status = {"never in JSON"};
  EXPECT_EQ(jsonOutcome(outcome),
            "{\"command\":\"select 1::int2 as a, true as b, date '2004-05-12' as c\",\"ok\":true,"
            "\"errorCode\":0,\"errorMessage\":null,"
            "\"sqlstate\":null,\"error\":null,\"notices\":[],\"tag\":null,\"rowCount\":null,"
            "\"columns\":[{\"name\":\"a\",\"type\":2},{\"name\":\"b\",\"type\":12},"
            "{\"name\":\"c\",\"type\":8},{\"name\":\"d\",\"type\":null}],"
            "\"rows\":[[1,true,\"2004-05-12\",null]]}");
}

// The engine's text is passed on unchanged, including the line break at its end, which appears as
// \n. Without a table, columns and rows are still present as empty arrays.
TEST(JsonOutcome, FailureAndNoticeCarryTheEngineText) {
  Outcome failed;
  failed.command = "select nosuch";
  failed.ok = false;
  failed.errorCode = 1004;
  failed.errorMessage = "ERROR:  column \"nosuch\" does not exist\n";
  EXPECT_EQ(jsonOutcome(failed),
            "{\"command\":\"select nosuch\",\"ok\":false,\"errorCode\":1004,"
            "\"errorMessage\":\"ERROR:  column \\\"nosuch\\\" does not exist\\n\","
            "\"sqlstate\":null,\"error\":null,\"notices\":[],\"tag\":null,\"rowCount\":null,\"columns\":[],\"rows\":[]}");

  // A nonzero errorCode does not mean failure: this outcome keeps the default ok of true beside
  // code 1005, so a reader of the line must test ok.
  Outcome notice;
  notice.command = "\\exec drop table if exists t";
  notice.errorCode = 1005;
  notice.errorMessage = "NOTICE: skipping";
  EXPECT_EQ(jsonOutcome(notice),
            "{\"command\":\"\\\\exec drop table if exists t\",\"ok\":true,\"errorCode\":1005,"
            "\"errorMessage\":\"NOTICE: skipping\","
            "\"sqlstate\":null,\"error\":null,\"notices\":[],\"tag\":null,\"rowCount\":null,\"columns\":[],\"rows\":[]}");
}

// A result without rows still names its columns, which sets it apart from a command that returned
// no table.
TEST(JsonOutcome, ZeroRowsKeepTheirColumns) {
  Outcome outcome;
  outcome.command = "select a from t where false";
  outcome.table = ResultTable{{{"a", 3}}, {}, false, nullptr};
  EXPECT_EQ(jsonOutcome(outcome),
            "{\"command\":\"select a from t where false\",\"ok\":true,\"errorCode\":0,\"errorMessage\":null,"
            "\"sqlstate\":null,\"error\":null,\"notices\":[],\"tag\":null,\"rowCount\":null,"
            "\"columns\":[{\"name\":\"a\",\"type\":3}],\"rows\":[]}");
}

TEST(JsonOutcome, ServerWordsCarryTheSqlstateFieldsNoticesAndTag) {
  Outcome failed;
  failed.command = "insert into t values (1)";
  failed.ok = false;
  failed.errorCode = 1004;
  // Diagnostic fields left unset are missing from the object instead of being null, as the notice
  // further down shows with only its severity and message. The position is written last, and as a
  // number.
  pghost::Diagnostic error;
  error.severity = "ERROR";
  error.sqlstate = "23505";
  error.message = "duplicate key value violates unique constraint \"t_pkey\"";
  error.detail = "Key (i)=(1) already exists.";
  error.position = 8;
  error.tableName = "t";
  error.constraintName = "t_pkey";
  failed.serverError = error;
  pghost::Diagnostic notice;
  notice.severity = "WARNING";
  notice.message = "w\"2";
  failed.notices = {notice};
  failed.tags = {"BEGIN"};
  const std::string json = jsonOutcome(failed);
  // Only the middle of the line is searched for. The sqlstate appears twice, at the top level and
  // inside error, and the tag BEGIN carries no number, so rowCount is null.
  EXPECT_NE(json.find("\"sqlstate\":\"23505\",\"error\":{\"severity\":\"ERROR\",\"sqlstate\":\"23505\","
                      "\"message\":\"duplicate key value violates unique constraint \\\"t_pkey\\\"\","
                      "\"detail\":\"Key (i)=(1) already exists.\",\"tableName\":\"t\","
                      "\"constraintName\":\"t_pkey\",\"position\":8},"
                      "\"notices\":[{\"severity\":\"WARNING\",\"message\":\"w\\\"2\"}],"
                      "\"tag\":\"BEGIN\",\"rowCount\":null,"),
            std::string::npos)
      << json;

  // The row count is taken from the tag: "UPDATE 2" gives 2, with no table needed.
  Outcome updated;
  updated.tags = {"UPDATE 2"};
  EXPECT_NE(jsonOutcome(updated).find("\"tag\":\"UPDATE 2\",\"rowCount\":2,"), std::string::npos);
}

// A failed connection lacks even the keys that a command's line fills with null, such as sqlstate
// and rows.
TEST(JsonConnectFailure, HasOnlyTheFourKeys) {
  EXPECT_EQ(jsonConnectFailure("connect", 1, "Invalid port or host"),
            "{\"command\":\"connect\",\"ok\":false,\"errorCode\":1,\"errorMessage\":\"Invalid port or host\"}");
}

}  // namespace
}  // namespace pgshell
