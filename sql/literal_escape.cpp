// The literal escape table.
#include "sql/literal_escape.h"

namespace pgsql {

const char* literalEscapeFor(unsigned char b) {
  switch (b) {
    case 0x00:
      return "\\\\000";  // two backslashes, three zero digits
    case '\\':
      return "\\\\";
    case '\'':
      return "\\'";
    case '"':
      return "\\\"";
    default:
      return nullptr;
  }
}

std::string escapeLiteral(const char* bytes, size_t n) {
  std::string out;
  out.reserve(n + n / 8 + 8);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (const char* replacement = literalEscapeFor(b)) out += replacement;
    else out += static_cast<char>(b);
  }
  return out;
}

}  // namespace pgsql
