// charColumns for Windows, whose C library has no wcwidth: the common
// combining and East Asian wide ranges of Unicode.
#include "shell/char_width.h"

#include <cstddef>

namespace pgshell {

namespace {
// Finds a character's column count by scanning two tables of code point ranges. Controls are
// sorted out first, then a hit in the combining table gives 0, a hit in the wide table gives 2,
// and the rest take 1.
struct Range {
  unsigned int first, last;
};

const Range combining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

const Range wide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Both ends of a range belong to it. The scan is linear, so the tables need no sorting.
template <size_t N>
bool within(const Range (&ranges)[N], unsigned int codePoint) {
  for (const Range& r : ranges) {
    if (codePoint >= r.first && codePoint <= r.last) return true;
  }
  return false;
}
}  // namespace

int charColumns(unsigned int codePoint) {
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return -1;
  // Must come before the wide test, because some ranges overlap: 0x3099 is also inside 0x3041 to
  // 0x33FF and would otherwise count as 2.
  if (within(combining, codePoint)) return 0;
  return within(wide, codePoint) ? 2 : 1;
}

}  // namespace pgshell
