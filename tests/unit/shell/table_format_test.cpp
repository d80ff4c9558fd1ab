// Aligned, expanded and CSV forms of a result table.
#include "shell/table_format.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

// Each test passes a small result table to one formatter and compares the whole text, so a single
// blank too many or too few fails. people() supplies the table that the aligned and expanded tests
// share: it has numbers, a text longer than its column name, and a null. The other tests build
// their own tables around one difficulty each.
ResultTable people() {
  ResultTable table;
  table.columns = {{"id", 3}, {"name", 5}, {"active", 12}};
  table.rows = {
      {Cell::number("1"), Cell::textValue("Ada"), Cell::boolean(true)},
      {Cell::number("12"), Cell::textValue("Alan O'Brien"), Cell::null()},
  };
  return table;
}

TEST(FormatAligned, NumbersRightTextLeftNamesCentred) {
  EXPECT_EQ(formatAligned(people()),
            " id |     name     | active \n"
            "----+--------------+--------\n"
            "  1 | Ada          | t\n"
            " 12 | Alan O'Brien | \n"
            "(2 rows)\n"
            "\n");
}

TEST(FormatAligned, FooterCountsRowsAndTellsOfAnAbandonedDisplay) {
  ResultTable table;
  table.columns = {{"a", 3}};
  EXPECT_EQ(formatAligned(table), " a \n---\n(0 rows)\n\n");
  table.rows = {{Cell::number("7")}};
  EXPECT_EQ(formatAligned(table), " a \n---\n 7\n(1 row)\n\n");
  table.abandoned = true;
  EXPECT_EQ(rowCountFooter(table), "(1 row shown; the rest was abandoned)");
}

TEST(FormatAligned, HostileTextCannotBreakTheLayout) {
  ResultTable table;
  table.columns = {{"t\nx", 5}, {"n", 3}};
  table.rows = {{Cell::textValue("line\nbreak\x1b[2J"), Cell::number("1")},
                {Cell::textValue("\xc3\xa9\xff"), Cell::number("22")}};
  // A line feed in a value or a name starts its next line, with psql's +
  // mark; the controls still show escaped.
  EXPECT_EQ(formatAligned(table),
            "      t      +| n  \n"
            "      x       |    \n"
            "--------------+----\n"
            " line        +|  1\n"
            " break\\x1B[2J | \n"
            " \xc3\xa9\\xff        | 22\n"
            "(2 rows)\n"
            "\n");
}

TEST(FormatExpanded, OneLinePerColumn) {
  EXPECT_EQ(formatExpanded(people()),
            "-[ RECORD 1 ]--------\n"
            "id     | 1\n"
            "name   | Ada\n"
            "active | t\n"
            "-[ RECORD 2 ]--------\n"
            "id     | 12\n"
            "name   | Alan O'Brien\n"
            "active | \n"
            "\n");
}

// As psql: an empty string and NULL are both an empty field; "\\." alone is
// quoted, since COPY would read it as the end of the data.
TEST(FormatCsv, QuotesWhatNeedsItAsPsqlDoes) {
  ResultTable table;
  table.columns = {{"a", 5}, {"b,c", 5}, {"n", 3}};
  table.rows = {{Cell::textValue("plain"), Cell::textValue("say \"hi\""), Cell::number("1")},
                {Cell::textValue(""), Cell::null(), Cell::textValue("two\nlines")},
                {Cell::textValue("\\."), Cell::boolean(false), Cell::textValue("\\.x")}};
  EXPECT_EQ(formatCsv(table),
            "a,\"b,c\",n\n"
            "plain,\"say \"\"hi\"\"\",1\n"
            ",,\"two\nlines\"\n"
            "\"\\.\",f,\\.x\n");
}

}  // namespace
}  // namespace pgshell
