// The server's boolean input rules, for edits that must not store a value the
// user did not write (`f` and `off` once stored true).
#include "engine/boolean_text.h"

#include <cstddef>

namespace plugin {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The n bytes are a prefix of `word` (lower case) of at least `least` bytes.
bool prefixOf(const char* t, int32_t n, const char* word, int32_t least) {
  if (n < least) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (word[i] == 0 || (t[i] | 0x20) != word[i]) return false;
  }
  return true;
}

}  // namespace

bool readBooleanText(const char* text, int32_t n, bool& value) {
  if (text == nullptr) return false;
  while (n > 0 && isBlank(*text)) {
    ++text;
    --n;
  }
  while (n > 0 && isBlank(text[n - 1])) --n;
  if (n <= 0) return false;
  struct Word {
    const char* word;
    int32_t least;  // bytes that make the prefix unique
    bool value;
  };
  static const Word words[] = {{"true", 1, true}, {"yes", 1, true},    {"on", 2, true},
                               {"1", 1, true},    {"false", 1, false}, {"no", 1, false},
                               {"off", 2, false}, {"0", 1, false}};
  for (const Word& w : words) {
    if (!prefixOf(text, n, w.word, w.least)) continue;
    value = w.value;
    return true;
  }
  return false;
}

}  // namespace plugin
