// Reading an edited boolean as the server reads boolean input.
#pragma once
#include <cstdint>

namespace plugin {

// True, with `value` set, when the n bytes are a boolean the server accepts:
// true, yes, on, 1 and false, no, off, 0, any letter case, any unique prefix of
// the words (t, f, y, n; "o" alone is neither), blanks around allowed. False
// for anything else, the empty text included.
[[nodiscard]] bool readBooleanText(const char* text, int32_t n, bool& value);

}  // namespace plugin
