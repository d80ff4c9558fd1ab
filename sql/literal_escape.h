// The escaping of a value written between the quotes of a string literal: the
// plugin's statements and the host API's parameters use this one table.
#pragma once
#include <cstddef>
#include <string>

namespace pgsql {

// The replacement written for byte b inside a quoted literal, or none when the
// byte stands for itself: the zero byte, backslash, single and double quote
// take their backslash forms.
const char* literalEscapeFor(unsigned char b);

// The n bytes (zero bytes included) with every byte escaped as above; the
// surrounding quotes are the caller's. Linear in n.
std::string escapeLiteral(const char* bytes, size_t n);

}  // namespace pgsql
