// Edited booleans read by the server's rules (f and off once stored true):
// the words are the ones the server takes for a boolean setting, and its
// boolean input allows blanks around them.
#include "engine/boolean_text.h"

#include <string_view>

#include "sql/string_literals.h"

namespace plugin {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool readBooleanText(const char* text, int32_t n, bool& value) {
  if (text == nullptr) return false;
  while (n > 0 && isBlank(*text)) {
    ++text;
    --n;
  }
  while (n > 0 && isBlank(text[n - 1])) --n;
  return n > 0 &&
         pgsql::parseSettingBoolean(std::string_view(text, static_cast<size_t>(n)), &value);
}

}  // namespace plugin
