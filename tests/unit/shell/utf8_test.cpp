// UTF-8 checks, terminal escapes and widths.
#include "shell/utf8.h"

#include <gtest/gtest.h>

#include <clocale>

namespace pgshell {
namespace {

// Checks how UTF-8 bytes are measured, escaped for display and counted in terminal columns, each
// from literal inputs with fixed answers.
TEST(Utf8, SequenceLengths) {
  // A length of 0 means no valid sequence starts here: overlong forms such as C1 BF, the surrogate
  // ED BF BF, a lone 80, or C3 without its follow byte.
  const std::pair<std::string, size_t> cases[] = {
      {"a", 1},          {"\xc3\xa9", 2},    {"\xe2\x82\xac", 3}, {"\xf0\x9f\x98\x80", 4},
      {"\xc1\xbf", 0},   {"\xe0\x80\xaf", 0}, {"\xf0\x80\x80\xaf", 0}, {"\xed\xbf\xbf", 0},
      {"\xf5\x80\x80\x80", 0}, {"\x80", 0},  {"\xc3", 0},        {"\xc3\x28", 0},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(utf8SequenceLength(text, 0), length) << text;
}

TEST(DisplayText, ControlBytesAndBadBytesAreEscaped) {
  // Line feed, tab and CR get letter escapes, other bad bytes two upper-case hex digits; a
  // backslash stays single, so the output cannot be turned back unambiguously.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"two\nlines", "two\\nlines"},
      {"tab\there\r", "tab\\there\\r"},
      {std::string("\x00\x1b\x7f", 3), "\\x00\\x1B\\x7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"latin\xe9", "latin\\xe9"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(displayText(input), expected);
}

TEST(DisplayWidth, CountsCharactersNotBytes) {
  // setlocale acts on the whole process, and nothing here restores it.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(displayWidth(""), 0u);
  EXPECT_EQ(displayWidth("abc"), 3u);
  EXPECT_EQ(displayWidth("caf\xc3\xa9"), 4u);
  EXPECT_EQ(displayWidth("\xe6\x97\xa5\xe6\x9c\xac"), 4u);  // two wide characters
}

}  // namespace
}  // namespace pgshell
