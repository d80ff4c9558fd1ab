// UTF-8 checks and the terminal form of cell text: which bytes are valid
// UTF-8, how wide a text shows, and control bytes written as escapes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pgshell {

// Length of the well-formed UTF-8 sequence at `text[pos]` (1 to 4), or 0 when
// the bytes there are not one (overlong forms, surrogates and code points
// above U+10FFFF are not).
size_t utf8SequenceLength(std::string_view text, size_t pos);
bool isValidUtf8(std::string_view text);

// `text` for a terminal cell: control bytes as \n, \r, \t or \xNN, bytes that
// are not UTF-8 as \xNN, everything else unchanged.
std::string displayText(std::string_view text);
// Columns a terminal uses for `text`, which must be valid UTF-8 (as
// displayText gives). Wide characters count 2 when the locale knows them.
size_t displayWidth(std::string_view text);

}  // namespace pgshell
