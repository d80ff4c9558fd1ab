// Writing a result as its rows come: CSV, JSON, unaligned and expanded forms
// go out row by row and keep no row; the aligned form keeps each cell's
// display text and width (what sizing its columns needs) and writes the table
// once the last row is in.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/line_style.h"
#include "shell/numeric_locale.h"
#include "shell/outcome.h"

namespace pgshell {

// Where written text goes; called with pieces of about 64 KB and at the end.
using TextSink = std::function<void(std::string_view)>;

struct PrintOptions {
  std::string nullText;              // what no value shows as (\pset null)
  bool tuplesOnly = false;           // -t: no header, no footer
  bool escapeControls = false;       // CSV to a terminal: control bytes as \xNN
  bool expandedAuto = false;         // \x auto: expanded when aligned is too wide
  int terminalColumns = 0;           // 0: not a terminal
  int border = 1;                    // \pset border: 0, 1, or 2 (a frame too)
  int borderSetting = 1;             // as set: HTML writes any, LaTeX knows 3
  std::optional<std::string> title;  // a line over the table
  bool footer = true;                // the row count under it
  // \pset numericlocale on: numbers grouped as the locale writes them
  const NumericLocale* numericLocale = nullptr;
  // \pset tableattr, \T: the HTML table's attributes, the longtable's widths
  std::optional<std::string> tableAttr;
  // Lines under the rows, before the count (a describe command's footers).
  std::vector<std::string> footers;
  std::string fieldSeparator = "|";  // unaligned forms
  std::string recordSeparator = "\n";
  std::string csvSeparator = ",";
  LineChars lineChars = lineCharsOf({});  // \pset linestyle: ascii or unicode
  int columns = 0;       // \pset columns: the width the wrapped form and \x auto aim at
  bool wrapped = false;  // the aligned form folds values to fit the width
};

// Calls `visit` for every row of `table`: those it holds, then those its
// source delivers. Answers the row count; `abandoned` tells whether the
// source stopped early.
size_t forEachRow(const ResultTable& table,
                  const std::function<void(const std::vector<Cell>&)>& visit,
                  bool* abandoned = nullptr);

void writeAligned(const ResultTable& table, const PrintOptions& options, const TextSink& out);
void writeExpanded(const ResultTable& table, const PrintOptions& options, const TextSink& out);
void writeUnaligned(const ResultTable& table, const PrintOptions& options, const TextSink& out);
// \x with \a: "name|value" lines, an empty record between records.
void writeUnalignedExpanded(const ResultTable& table, const PrintOptions& options,
                            const TextSink& out);
void writeCsv(const ResultTable& table, const PrintOptions& options, const TextSink& out);
// \x with CSV: a "name,value" line per value, no header.
void writeCsvExpanded(const ResultTable& table, const PrintOptions& options, const TextSink& out);
// The --json line of `outcome` with its line end, rows streamed in turn.
void writeJson(const Outcome& outcome, const TextSink& out);

// psql right-aligns the numeric types: by the column's type code.
[[nodiscard]] bool numericColumn(const Column& column);

// A cell's text as shown, a number's with \pset numericlocale's grouping
// (kept in `localized`); NULL as the null text.
[[nodiscard]] std::string_view numberShown(const Cell& cell, bool number,
                                           const PrintOptions& options, std::string& localized);

// The footer line without its line end: "(1 row)", "(N rows)", and a note
// when the display was abandoned.
std::string rowCountFooter(size_t rows, bool abandoned);

}  // namespace pgshell
