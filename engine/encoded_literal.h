// escapeSQLText: a value escaped for a string literal, as an EncodedString.
#pragma once
#include <cstdint>

#include "text/encoded_string.h"

namespace plugin {

// The n bytes (zero bytes included) with the literal escapes applied; n <= 0
// gives the empty string. Bytes and tag are those of the byte-by-byte chain of
// appends it stands for (EncUnknown when a byte is 0x80 or above, or when the
// text opens with a backslash or a quote; EncAscii otherwise), built in linear
// time. The caller releases the result.
EncodedString escapeSQLText(const char* bytes, int32_t n);

}  // namespace plugin
