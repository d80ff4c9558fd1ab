// extractTableName: the table name of a select text.
#include "engine/table_name.h"

#include <cstdlib>
#include <cstring>

namespace plugin {

namespace {

constexpr char fromWord[] = " from ";
constexpr int32_t fromLength = 6;

// Letters of the word match in either case; the blanks match only 0x20.
bool fromAt(const char* t, int32_t i) {
  for (int32_t k = 0; k < fromLength; ++k) {
    char want = fromWord[k];
    char got = t[i + k];
    bool letter = want != ' ';
    if (got != want && !(letter && got == want - ('a' - 'A'))) return false;
  }
  return true;
}

bool endsName(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

char* extractTableName(const HostString* select) {
  const int32_t n = stringLength(select);
  const char* t = stringText(select);
  for (int32_t i = 0; i < n - fromLength; ++i) {
    if (!fromAt(t, i)) continue;
    int32_t start = i + fromLength;
    int32_t end = start;
    // The server ends a name at any white space, not only at a blank: a select
    // text that goes on in the next line still names its table.
    while (end < n && t[end] != ',' && !endsName(t[end])) ++end;
    size_t size = static_cast<size_t>(end - start);
    char* name = static_cast<char*>(std::malloc(size + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, t + start, size);
    name[size] = 0;
    return name;
  }
  return nullptr;
}

}  // namespace plugin
