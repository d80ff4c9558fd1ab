// The box-drawing characters of each line style.
#include "shell/line_style.h"

namespace pgshell {

namespace {
// Unicode's joints by position, for a vertical and a horizontal line each
// single or double: top left, top cross, top right, middle ..., bottom ...
const char* const joints[2][2][9] = {
    {{"┌", "┬", "┐", "├", "┼", "┤", "└", "┴", "┘"},   // vertical single, horizontal single
     {"╒", "╤", "╕", "╞", "╪", "╡", "╘", "╧", "╛"}},  // vertical single, horizontal double
    {{"╓", "╥", "╖", "╟", "╫", "╢", "╙", "╨", "╜"},   // vertical double, horizontal single
     {"╔", "╦", "╗", "╠", "╬", "╣", "╚", "╩", "╝"}},  // vertical double, horizontal double
};

// Row `row` (0 top, 1 middle, 2 bottom) of a unicode table: its line is
// `lineDouble`; the ends meet the frame, the crossings the column lines.
RuleChars unicodeRule(int row, bool lineDouble, const LineStyleSettings& settings) {
  const auto joint = [&](bool verticalDouble, int column) {
    return std::string(joints[verticalDouble][lineDouble][row * 3 + column]);
  };
  return RuleChars{lineDouble ? "═" : "─", joint(settings.borderDouble, 0),
                   joint(settings.columnDouble, 1), joint(settings.borderDouble, 2)};
}
}  // namespace

LineChars lineCharsOf(const LineStyleSettings& settings) {
  const RuleChars ascii{"-", "+", "+", "+"};
  if (settings.name == LineStyleName::Ascii) {
    return LineChars{ascii, ascii, ascii, "|", "|", "|", "|", "|", "+", ".", ".", " ", "+", true};
  }
  if (settings.name == LineStyleName::OldAscii) {
    return LineChars{ascii, ascii, ascii, "|", "|", ":", ";", " ", " ", " ", " ", "+", " ", false};
  }
  const std::string border = settings.borderDouble ? "║" : "│";
  const std::string column = settings.columnDouble ? "║" : "│";
  return LineChars{unicodeRule(0, settings.borderDouble, settings),
                   unicodeRule(1, settings.headerDouble, settings),
                   unicodeRule(2, settings.borderDouble, settings),
                   border,
                   column,
                   column,
                   column,
                   column,
                   "↵",
                   "…",
                   "…",
                   " ",
                   "↵",
                   true};
}

}  // namespace pgshell
