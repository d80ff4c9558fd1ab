// Integers in network byte order, as every message of both protocols carries
// them: the one place the backend turns such bytes into values.
#pragma once
#include <cstdint>

namespace plugin {

// The 32-bit value of the four bytes at p, most significant first.
inline int32_t bigEndian32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<int32_t>((static_cast<uint32_t>(b[0]) << 24) |
                              (static_cast<uint32_t>(b[1]) << 16) |
                              (static_cast<uint32_t>(b[2]) << 8) | b[3]);
}

// The 16-bit value of the two bytes at p, most significant first, sign-extended.
inline int16_t bigEndian16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
}

}  // namespace plugin
