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

bool parseDecimalCountedInRange(const char* text, int32_t count, int32_t* out) {
  constexpr uint64_t cap = uint64_t(1) << 32;  // any magnitude above it is out of range
  const size_t digitLimit = limitOf(count);
  size_t i = 0;
  while (text[i] == ' ') ++i;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t magnitude = 0;
  for (; i < digitLimit && text[i] >= '0' && text[i] <= '9'; ++i)
    if (magnitude <= cap) magnitude = magnitude * 10u + static_cast<uint64_t>(text[i] - '0');
  const uint64_t largest = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
  if (magnitude > largest) return false;
  *out = static_cast<int32_t>(negative ? 0u - static_cast<uint32_t>(magnitude)
                                       : static_cast<uint32_t>(magnitude));
  return true;
}

}  // namespace plugin
