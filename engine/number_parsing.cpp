// Decimal text parsing with the three reading limits the engine needs.
#include "engine/number_parsing.h"

#include <cstddef>
#include <limits>

namespace plugin {

namespace {

constexpr size_t unlimited = std::numeric_limits<size_t>::max();

// prefixLimit bounds the blanks and the sign, digitLimit the digits; both count
// bytes from the start of text. Unsigned arithmetic gives the wrap-around the
// callers rely on (int8 values arrive modulo 2^32) without undefined behaviour.
int32_t parseLimited(const char* text, size_t prefixLimit, size_t digitLimit) {
  size_t i = 0;
  while (i < prefixLimit && text[i] == ' ') ++i;
  bool negative = false;
  if (i < prefixLimit && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  while (i < digitLimit && text[i] >= '0' && text[i] <= '9') {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

size_t limitOf(int32_t count) { return count > 0 ? static_cast<size_t>(count) : 0; }

}  // namespace

int32_t parseDecimal(const char* text) { return parseLimited(text, unlimited, unlimited); }

int32_t parseDecimalCounted(const char* text, int32_t count) {
  return parseLimited(text, unlimited, limitOf(count));
}

int32_t parseDecimalWithin(const char* text, int32_t count) {
  return parseLimited(text, limitOf(count), limitOf(count));
}

}  // namespace plugin
