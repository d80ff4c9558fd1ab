// The streaming writers: rows from a source come out as the same text as the
// rows of a whole table, the streaming forms hand text on before the source
// is done (they keep no rows), and the print options (null text, rows only,
// expanded when too wide, unaligned) shape every form.
#include "shell/result_writer.h"

#include <gtest/gtest.h>

#include "shell/table_format.h"

namespace pgshell {
namespace {

// The rows mix numbers, text, a boolean and a null, and the longest name, 12 characters, is in the
// second row, so column widths can't be taken from the first row alone.
ResultTable people() {
  ResultTable table;
  table.columns = {{"id", 3}, {"name", 5}, {"active", 12}};
  table.rows = {
      {Cell::number("1"), Cell::textValue("Ada"), Cell::boolean(true)},
      {Cell::number("12"), Cell::textValue("Alan O'Brien"), Cell::null()},
  };
  return table;
}

// The same table with its rows behind a source that counts what it gave.
ResultTable streamed(const ResultTable& whole, size_t* given) {
  ResultTable table;
  table.columns = whole.columns;
  auto source = std::make_shared<RowSource>();
  // The rows are copied into the source because callers pass temporaries such as people(). The
  // counter is merely pointed to, so it must outlive the table.
  auto rows = whole.rows;
  size_t next = 0;
  // The read position lives in this closure, and the table holds the source by shared pointer, so
  // a copy of the table would go on from the same place and not start again.
  source->next = [rows, next, given](std::vector<Cell>& row) mutable {
    // The end is reported before anything is counted, so two rows give a count of 2, and every
    // later call says the end again.
    if (next == rows.size()) return false;
    row = rows[next++];
    ++*given;
    return true;
  };
  table.source = source;
  return table;
}

using Writer = void (*)(const ResultTable&, const PrintOptions&, const TextSink&);

// Joins the pieces by copying each one during the call, so the result does not depend on where a
// writer cuts its output.
std::string written(Writer write, const ResultTable& table, const PrintOptions& options = {}) {
  std::string text;
  write(table, options, [&text](std::string_view piece) { text += piece; });
  return text;
}

// The forms that share one signature. JSON takes a whole Outcome, so the streaming test handles it
// apart.
const struct {
  const char* name;
  Writer write;
} writers[] = {
    {"aligned", writeAligned},
    {"expanded", writeExpanded},
    {"unaligned", writeUnaligned},
    {"csv", writeCsv},
};

TEST(ResultWriter, RowsFromASourceReadAsRowsHeld) {
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    size_t given = 0;
    ResultTable source = streamed(people(), &given);
    // This reads the source to its end. The last check of the loop needs that: the second read
    // must look like a table with the same columns and no rows.
    EXPECT_EQ(written(w.write, source), written(w.write, people()));
    EXPECT_EQ(given, 2u);
    EXPECT_EQ(written(w.write, source), written(w.write, ResultTable{people().columns, {}, false, nullptr}))
        << "a source is read once";
  }
}

TEST(ResultWriter, StreamingFormsWriteBeforeTheLastRowIsRead) {
  // 100,000 rows of 20 bytes: far more than one piece of output.
  ResultTable big;
  // The rows are shared by all writers, but each pass wraps them in a new source with its own
  // counter, as a used source would give nothing.
  big.columns = {{"n", 3}, {"t", 5}};
  for (int i = 0; i < 100000; ++i) big.rows.push_back({Cell::number(std::to_string(i)), Cell::textValue("xxxxxxxxxxxxxx")});
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    size_t given = 0;
    ResultTable table = streamed(big, &given);
    size_t givenAtFirstPiece = 0;
    size_t pieces = 0;
    w.write(table, PrintOptions{}, [&](std::string_view) {
      // The count is taken at the first piece alone; later pieces just add to the total.
      if (pieces++ == 0) givenAtFirstPiece = given;
    });
    EXPECT_GT(pieces, 1u);
    if (std::string(w.name) == "aligned" || std::string(w.name) == "expanded") {
      // As psql: columns (and the expanded form's rules) are as wide as the widest value.
      EXPECT_EQ(givenAtFirstPiece, big.rows.size()) << "sizes its columns first";
    } else {
      // One tenth is a loose bound: output may be gathered into pieces of some size, but the first
      // must leave before 10,000 rows are read. A writer that held all rows would show 100,000
      // here.
      EXPECT_LT(givenAtFirstPiece, big.rows.size() / 10) << "the rows went out as they came";
    }
  }
  size_t given = 0;
  Outcome outcome;
  outcome.command = "select";
  outcome.table = streamed(big, &given);
  size_t pieces = 0;
  size_t givenAtFirstPiece = 0;
  // JSON is held to the same bound as the unaligned and CSV forms, with counters of its own.
  writeJson(outcome, [&](std::string_view) {
    if (pieces++ == 0) givenAtFirstPiece = given;
  });
  EXPECT_LT(givenAtFirstPiece, big.rows.size() / 10) << "json";
}

// By default a null prints as nothing, and nullText replaces it in every form tried here.
// tuplesOnly drops the heading and the row count, but the aligned form keeps its closing blank
// line.
TEST(ResultWriter, PrintOptionsShapeEachForm) {
  PrintOptions nulls;
  nulls.nullText = "(null)";
  PrintOptions bare;
  bare.tuplesOnly = true;
  const struct {
    Writer write;
    PrintOptions options;
    const char* text;
  } cases[] = {
      {writeUnaligned, {}, "id|name|active\n1|Ada|t\n12|Alan O'Brien|\n(2 rows)\n"},
      {writeUnaligned, nulls, "id|name|active\n1|Ada|t\n12|Alan O'Brien|(null)\n(2 rows)\n"},
      {writeUnaligned, bare, "1|Ada|t\n12|Alan O'Brien|\n"},
      {writeCsv, nulls, "id,name,active\n1,Ada,t\n12,Alan O'Brien,(null)\n"},
      {writeCsv, bare, "1,Ada,t\n12,Alan O'Brien,\n"},
      {writeAligned, bare, "  1 | Ada          | t\n 12 | Alan O'Brien | \n\n"},
      {writeAligned, nulls,
       " id |     name     | active \n----+--------------+--------\n  1 | Ada          | t\n"
       " 12 | Alan O'Brien | (null)\n(2 rows)\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.write, people(), c.options), c.text);
}

// The table is 28 characters wide: 4, 14 and 8 for the columns with their margins, plus two
// separators. It fits in 80 and must match the plain aligned form; in 20 it does not, and
// writeAligned itself turns to the expanded form.
TEST(ResultWriter, ExpandedAutoOnlyWhereTheTableIsTooWide) {
  PrintOptions wide;
  wide.expandedAuto = true;
  wide.terminalColumns = 80;
  EXPECT_EQ(written(writeAligned, people(), wide), formatAligned(people()));
  wide.terminalColumns = 20;
  EXPECT_EQ(written(writeAligned, people(), wide), formatExpanded(people()));
}

}  // namespace
}  // namespace pgshell

namespace pgshell {
namespace {

// psql's layouts for each border, the title, the footer and the wrapped form,
// as psql 15 printed them for the same rows (a number column and a text column
// with a value of two lines).
TEST(ResultWriter, BordersTitleFooterAndWrappingAsPsqlLaysThemOut) {
  // The line end inside the second name makes one row take two lines: a + marks the first of them,
  // and the number column stays blank on the next.
  ResultTable table;
  table.columns = {{"id", 3}, {"name", 5}};
  table.rows = {{Cell::number("1"), Cell::textValue("pen")},
                {Cell::number("22"), Cell::textValue("a\nbb")}};
  ResultTable wide;
  wide.columns = {{"id", 3}, {"text", 5}};
  wide.rows = {{Cell::number("1"), Cell::textValue("abcdefghij")}};
  auto with = [](int border, bool tuples = false) {
    PrintOptions options;
    options.border = border;
    options.tuplesOnly = tuples;
    return options;
  };
  // The title is centred over the table: 11 characters wide, less 1 for T, leaves 5 blanks on the
  // left.
  PrintOptions titled = with(1);
  titled.title = "T";
  titled.footer = false;
  PrintOptions wrapped = with(1);
  wrapped.wrapped = true;
  // Of the 12 columns, id takes 4 with its margins and the separator 1. That leaves 7 for text, 5
  // of them inside the margins, so abcdefghij splits into abcde and fghij with a dot on either
  // side of the break.
  wrapped.columns = 12;
  // The first value has 50 characters, its last blank included. At 30 columns the label part takes
  // 5 and the mark at the end 1, so 24 fit on a line: it breaks into 24, 24 and 2, in the middle
  // of a word if need be.
  ResultTable longValues;
  longValues.columns = {{"l", 5}, {"nm", 5}, {"n", 3}};
  longValues.rows = {{Cell::textValue("long long long long long long long long long long "),
                      Cell::textValue("ab\nline two is long enough to wrap"), Cell::number("1")}};
  PrintOptions wrappedExpanded = wrapped;
  wrappedExpanded.columns = 30;
  // The record separator replaces the line ends between records, not the one inside a value, and
  // the text still closes with a line end after the row count.
  PrintOptions separated;
  separated.fieldSeparator = ";";
  separated.recordSeparator = "~";
  const struct {
    const char* what;
    Writer write;
    // A reference, so the tables must be declared before the cases and live as long as they do;
    // the options are copied.
    const ResultTable& table;
    PrintOptions options;
    const char* text;
  } cases[] = {
      {"aligned, border 0", writeAligned, table, with(0),
       "id name \n-- ----\n 1 pen\n22 a   +\n   bb\n(2 rows)\n\n"},
      {"aligned, border 2", writeAligned, table, with(2),
       "+----+------+\n| id | name |\n+----+------+\n|  1 | pen  |\n| 22 | a   +|\n"
       "|    | bb   |\n+----+------+\n(2 rows)\n\n"},
      {"aligned, border 2, rows only", writeAligned, table, with(2, true),
       "|  1 | pen  |\n| 22 | a   +|\n|    | bb   |\n+----+------+\n\n"},
      {"title centred, no footer", writeAligned, table, titled,
       "     T\n id | name \n----+------\n  1 | pen\n 22 | a   +\n    | bb\n\n"},
      {"wrapped to 12 columns", writeAligned, wide, wrapped,
       " id | text  \n----+-------\n  1 | abcde.\n    |.fghij\n(1 row)\n\n"},
      {"expanded, border 0", writeExpanded, table, with(0),
       "* Record 1\nid   1\nname pen\n* Record 2\nid   22\nname a  +\n     bb\n\n"},
      {"expanded, border 2", writeExpanded, table, with(2),
       "+-[ RECORD 1 ]-+\n| id   | 1   |\n| name | pen |\n+-[ RECORD 2 ]-+\n| id   | 22  |\n"
       "| name | a  +|\n|      | bb  |\n+------+-----+\n\n"},
      {"expanded, border 1, rows only", writeExpanded, table, with(1, true),
       "id   | 1\nname | pen\n-----+----\nid   | 22\nname | a  +\n     | bb\n\n"},
      {"expanded, wrapped to 30 columns", writeExpanded, longValues, wrappedExpanded,
       "-[ RECORD 1 ]----------------\nl  | long long long long long.\n   |. long long long long lon.\n"
       "   |.g \nnm | ab                      +\n   | line two is long enough .\n"
       "   |.to wrap\nn  | 1\n\n"},
      {"unaligned separators", writeUnaligned, table, separated,
       "id;name~1;pen~22;a\nbb~(2 rows)\n"},
      {"unaligned expanded", writeUnalignedExpanded, table, PrintOptions{},
       "id|1\nname|pen\n\nid|22\nname|a\nbb\n"},
  };
  // The same table appears in many rows, so the description tells which layout failed.
  for (const auto& c : cases) EXPECT_EQ(written(c.write, c.table, c.options), c.text) << c.what;
}

}  // namespace
}  // namespace pgshell
