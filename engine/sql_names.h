// Names that the record editor writes into its statements as they come.
#pragma once
#include <cstdint>

#include "binding/error_codes.h"

namespace plugin {

// True when the n bytes are a name the server reads as one name and nothing
// more: dot-separated parts, each an unquoted identifier (a letter, '_' or a
// byte of 0x80 and above, then also digits and '$') or a double-quoted one
// with inner quotes doubled. The empty name passes: the server refuses it.
bool isPlainName(const char* text, int32_t n);

}  // namespace plugin
