// The bounds pggate puts on what a protocol-1.0 client may send (the
// protocol's own sizes and codes are in protocol/wire_codes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/wire_codes.h"

namespace pggate {

// A password packet is a 4-byte length that counts itself, the text and a zero
// byte. No password of a real server comes near 1023 bytes.
constexpr std::size_t maxPasswordPacketLength = pgwire::lengthWordSize + 1023 + 1;

// Longest query text a client may send unless --max-query-bytes says otherwise
// (that option's ceiling is the server's own limit of 1 GiB). An insert of a
// large value escapes to half as much again.
constexpr std::size_t defaultMaxQueryBytes = std::size_t{256} << 20;
// Query text all clients together may hold unless --query-memory says otherwise.
constexpr std::size_t defaultQueryMemoryBytes = std::size_t{1} << 30;
// What an over-long text may still bring before its zero byte: it is read and
// dropped so the connection stays usable, but not without end.
constexpr std::size_t queryDiscardLimit = std::size_t{1} << 30;
// A pending text this short is not counted against the shared budget.
constexpr std::size_t uncountedQueryBytes = 64 * 1024;

}  // namespace pggate
