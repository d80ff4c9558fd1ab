// The bounds pggate puts on what a client may send (the startup packet's
// layout is in protocol/wire_codes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/wire_codes.h"

namespace pggate {

// A password packet is a 4-byte length that counts itself, the text and a zero
// byte. No password of a real server comes near 1023 bytes.
constexpr std::size_t kMaxPasswordPacketLength = 4 + 1023 + 1;

// Longest query text accepted by default (--max-query-bytes). An insert of a
// large value escapes to half as much again; the server's own limit is 1 GiB.
constexpr std::size_t kMaxQueryBytes = std::size_t{256} << 20;
// Query text all clients together may hold by default (--query-memory).
constexpr std::size_t kDefaultQueryMemory = std::size_t{1} << 30;
// What an over-long text may still bring before its zero byte: it is read and
// dropped so the connection stays usable, but not without end.
constexpr std::size_t kQueryDiscardLimit = std::size_t{1} << 30;
// A pending text this short is not counted against the shared budget.
constexpr std::size_t kUncountedQueryBytes = 64 * 1024;

}  // namespace pggate
