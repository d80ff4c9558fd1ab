// Checking the names the record editor writes without quotes: a table or
// column name from the host program, a select text or the server must not be
// able to end the statement early or add to it.
#include "engine/sql_names.h"

namespace plugin {

namespace {

bool startsIdentifier(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool continuesIdentifier(unsigned char c) {
  return startsIdentifier(c) || (c >= '0' && c <= '9') || c == '$';
}

// Reads one part from i; answers the index after it, or -1 when it is not a name.
int32_t readPart(const unsigned char* t, int32_t i, int32_t n) {
  if (i >= n) return -1;
  if (t[i] == '"') {
    int32_t j = i + 1;
    while (j < n) {
      if (t[j] == 0) return -1;
      if (t[j] == '"') {
        if (j + 1 < n && t[j + 1] == '"') {
          j += 2;
          continue;
        }
        return j == i + 1 ? -1 : j + 1;  // "" names nothing
      }
      ++j;
    }
    return -1;  // unterminated
  }
  if (!startsIdentifier(t[i])) return -1;
  int32_t j = i + 1;
  while (j < n && continuesIdentifier(t[j])) ++j;
  return j;
}

}  // namespace

bool isPlainName(const char* text, int32_t n) {
  if (n <= 0) return true;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  int32_t i = 0;
  for (;;) {
    i = readPart(t, i, n);
    if (i < 0) return false;
    if (i == n) return true;
    if (t[i] != '.') return false;
    ++i;
  }
}

}  // namespace plugin
