// Small text helpers shared by the shell: case-blind comparison, trimming and
// the first word of a command.
#pragma once
#include <string>
#include <string_view>

namespace pgshell {

// ASCII letters compared without case; other bytes must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
// `text` without leading and trailing blanks, tabs and line ends.
std::string_view trim(std::string_view text);
// The first word of `text` (letters only, after leading blanks), lowered.
std::string firstWordLowered(std::string_view text);
// `text` without trailing line-feed and carriage-return bytes.
std::string withoutLineEnd(std::string_view text);

}  // namespace pgshell
