// Integers in network byte order, as every message of both protocols carries
// them: the one place the backend turns such bytes into values and back.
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

// Writes value as four bytes at p, most significant first.
inline void putBigEndian32(void* p, int32_t value) {
  auto* b = static_cast<unsigned char*>(p);
  const auto v = static_cast<uint32_t>(value);
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

// The 16-bit value of the two bytes at p, most significant first, sign-extended.
inline int16_t bigEndian16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
}

}  // namespace plugin
