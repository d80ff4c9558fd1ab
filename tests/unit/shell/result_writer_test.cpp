// The streaming writers: rows from a source come out as the same text as the
// rows of a whole table, the streaming forms hand text on before the source
// is done (they keep no rows), and the print options (null text, rows only,
// expanded when too wide, unaligned) shape every form.
#include "shell/result_writer.h"

#include <gtest/gtest.h>

#include "shell/table_format.h"

namespace pgshell {
namespace {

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
  auto rows = whole.rows;
  size_t next = 0;
  source->next = [rows, next, given](std::vector<Cell>& row) mutable {
    if (next == rows.size()) return false;
    row = rows[next++];
    ++*given;
    return true;
  };
  table.source = source;
  return table;
}

using Writer = void (*)(const ResultTable&, const PrintOptions&, const TextSink&);

std::string written(Writer write, const ResultTable& table, const PrintOptions& options = {}) {
  std::string text;
  write(table, options, [&text](std::string_view piece) { text += piece; });
  return text;
}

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
    EXPECT_EQ(written(w.write, source), written(w.write, people()));
    EXPECT_EQ(given, 2u);
    EXPECT_EQ(written(w.write, source), written(w.write, ResultTable{people().columns, {}, false, nullptr}))
        << "a source is read once";
  }
}

TEST(ResultWriter, StreamingFormsWriteBeforeTheLastRowIsRead) {
  // 100,000 rows of 20 bytes: far more than one piece of output.
  ResultTable big;
  big.columns = {{"n", 3}, {"t", 5}};
  for (int i = 0; i < 100000; ++i) big.rows.push_back({Cell::number(std::to_string(i)), Cell::textValue("xxxxxxxxxxxxxx")});
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    size_t given = 0;
    ResultTable table = streamed(big, &given);
    size_t givenAtFirstPiece = 0;
    size_t pieces = 0;
    w.write(table, PrintOptions{}, [&](std::string_view) {
      if (pieces++ == 0) givenAtFirstPiece = given;
    });
    EXPECT_GT(pieces, 1u);
    if (std::string(w.name) == "aligned" || std::string(w.name) == "expanded") {
      // As psql: columns (and the expanded form's rules) are as wide as the widest value.
      EXPECT_EQ(givenAtFirstPiece, big.rows.size()) << "sizes its columns first";
    } else {
      EXPECT_LT(givenAtFirstPiece, big.rows.size() / 10) << "the rows went out as they came";
    }
  }
  size_t given = 0;
  Outcome outcome;
  outcome.command = "select";
  outcome.table = streamed(big, &given);
  size_t pieces = 0;
  size_t givenAtFirstPiece = 0;
  writeJson(outcome, [&](std::string_view) {
    if (pieces++ == 0) givenAtFirstPiece = given;
  });
  EXPECT_LT(givenAtFirstPiece, big.rows.size() / 10) << "json";
}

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
