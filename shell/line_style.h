// The characters the aligned forms draw with: psql's ascii line style, its
// old-ascii one (the marks on the left of a cell that goes on), or its
// unicode one, whose border, column and header lines are each single or
// double.
#pragma once
#include <string>

namespace pgshell {

enum class LineStyleName { Ascii, OldAscii, Unicode };

// \pset linestyle and the three unicode_*_linestyle settings.
struct LineStyleSettings {
  LineStyleName name = LineStyleName::Ascii;
  bool borderDouble = false;  // unicode_border_linestyle double
  bool columnDouble = false;  // unicode_column_linestyle double
  bool headerDouble = false;  // unicode_header_linestyle double
};

// A horizontal rule's pieces: its line and the joints at its left end,
// where it crosses a column line, and at its right end.
struct RuleChars {
  std::string line, left, cross, right;
};

struct LineChars {
  RuleChars top;       // over a framed table, over an expanded table's first record
  RuleChars middle;    // under the names, between expanded records
  RuleChars bottom;    // under a framed table
  std::string border;  // the frame's vertical line
  std::string column;  // between columns
  // Between columns before a cell that goes on from the line above (after a
  // line end, or where the wrapped form cut it) or has no more lines.
  std::string columnNewline, columnWrap, columnBlank;
  std::string newlineRight;         // after a line that a next one follows
  std::string wrapLeft, wrapRight;  // around the pieces the wrapped form cut
  // Before a name's later lines, after a line that a next one follows.
  std::string headerNewlineLeft, headerNewlineRight;
  // The marks stand after a cell, so the last column keeps its own (old-ascii
  // puts them before: a borderless table gets a mark column between cells).
  bool marksAfter = true;
};

[[nodiscard]] LineChars lineCharsOf(const LineStyleSettings& settings);

}  // namespace pgshell
