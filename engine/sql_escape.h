// String literal escaping for texts placed between single quotes in SQL, and
// the table name of a select text.
#pragma once
#include <cstddef>
#include <string>

#include "plugin/host_string.h"

namespace plugin {

// The replacement written for byte b inside a quoted literal, or none when the
// byte stands for itself: the zero byte, backslash, single and double quote
// take their backslash forms.
const char* literalEscapeFor(unsigned char b);

// The n bytes (zero bytes included) with every byte escaped as above; the
// surrounding quotes are the caller's. Linear in n.
std::string escapeLiteral(const char* bytes, size_t n);

// The word after the first " from " (letters in any case, blanks exactly 0x20)
// that has at least one byte after it, up to the next white space (blank, tab,
// line feed, carriage return, vertical tab, form feed), comma or the end.
// Answers a new malloc'ed zero-terminated text (possibly empty), or none when
// there is no such " from ". The caller frees it.
char* extractTableName(const HostString* select);

}  // namespace plugin
