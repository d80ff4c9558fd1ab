// Pieces the text fuzz targets share: encoding tags worth trying, and a check
// that a string's bytes and terminator are all readable.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text/encoded_string.h"

namespace fuzzsupport {

// A tag chosen by the input at pos: one of a table of tags the conversion
// module treats apart (Unicode, Japanese, code-page escapes, system, unknown),
// or, for a byte with its top bit set, the next four bytes as a raw tag.
plugin::TextEncoding takeTag(const uint8_t* data, size_t size, size_t& pos);

// Reads every byte of s and its terminating zero byte.
void checkString(const plugin::EncodedString& s);

}  // namespace fuzzsupport
