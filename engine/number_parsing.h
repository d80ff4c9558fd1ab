// Decimal text parsing and 16-bit byte swapping shared by the value conversion
// and anything else that reads numbers the server sent as text.
#pragma once
#include <cstdint>

namespace plugin {

// Skips leading blanks (0x20 only), takes one optional '+' or '-', then decimal
// digits up to the first non-digit. No overflow test: the value wraps modulo
// 2^32. No digits gives 0.
int32_t parseDecimal(const char* text);

// As parseDecimal, but the digit loop stops once count bytes from the start of
// the text have been read; the blanks and the sign are read without that limit,
// so the text must be zero-terminated.
int32_t parseDecimalCounted(const char* text, int32_t count);

// As parseDecimal, reading nothing at or past text + count (blanks and sign
// included): for parts of a value that need not be zero-terminated there.
int32_t parseDecimalWithin(const char* text, int32_t count);

// Reads as parseDecimalCounted does, but answers false when the number lies
// outside the signed 32-bit range (an int8 or oid beyond it), leaving *out
// unchanged; such a value must not reach the host wrapped.
[[nodiscard]] bool parseDecimalCountedInRange(const char* text, int32_t count, int32_t* out);

// The value with its two bytes exchanged: host order to network order and back
// on the little-endian target.
inline uint16_t swap16(uint16_t value) {
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

}  // namespace plugin
