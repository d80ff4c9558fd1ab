// Fixed sizes of protocol 1.0 and the bounds pggate puts on what a client may send.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pggate {

// Startup packet: 4-byte length, 4-byte version, database (64), user (32), then
// options, an unused field and tty (64 each). Its length is always 296.
constexpr std::size_t kStartupPacketLength = 296;
constexpr std::uint32_t kProtocolVersion10 = 0x00010000;
constexpr std::size_t kStartupDatabaseOffset = 8;
constexpr std::size_t kStartupDatabaseSize = 64;
constexpr std::size_t kStartupUserOffset = 72;
constexpr std::size_t kStartupUserSize = 32;

// A password packet is a 4-byte length that counts itself, the text and a zero
// byte. No password of a real server comes near 1023 bytes.
constexpr std::size_t kMaxPasswordPacketLength = 4 + 1023 + 1;

// Longest query text accepted. The servers of that protocol's era stopped at
// 8 KiB; 1 MiB leaves room for large literals and keeps a client's memory bounded.
constexpr std::size_t kMaxQueryBytes = 1u << 20;

// Authentication request codes of the 'R' message.
constexpr std::int32_t kAuthOk = 0;
constexpr std::int32_t kAuthCleartextPassword = 3;

}  // namespace pggate
