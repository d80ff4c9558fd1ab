// Text from a server made safe for a terminal: control bytes (escape
// sequences, carriage returns, bells, C1 controls) and bytes that are not
// UTF-8 written as \xNN, so a server cannot move the cursor, retitle the
// window or hide lines. Line feeds and tabs stay: messages span lines.
#pragma once
#include <string>
#include <string_view>

namespace pgshell {

// `text` with every control byte but line feed and tab, every C1 control
// (U+0080..U+009F) and every byte outside a UTF-8 sequence as \xNN; a
// backslash stays as it is.
std::string terminalText(std::string_view text);

}  // namespace pgshell
