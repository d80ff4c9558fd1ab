// The characters the aligned forms draw with: psql's ascii line style, or
// its unicode one, whose border, column and header lines are each single or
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
  RuleChars top;            // over a framed table, over an expanded table's first record
  RuleChars middle;         // under the names, between expanded records
  RuleChars bottom;         // under a framed table
  std::string border;       // the frame's vertical line
  std::string column;       // between columns
  std::string newlineMark;  // after a line that a next one follows
  std::string wrapMark;     // after a piece the wrapped form cut, and before the next
};

[[nodiscard]] LineChars lineCharsOf(const LineStyleSettings& settings);

}  // namespace pgshell
