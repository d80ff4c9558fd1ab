// The direct path's bounds on what it reads and sends (the codes themselves
// are in protocol/wire_codes.h).
#pragma once
#include <cstdint>

#include "protocol/wire_codes.h"

namespace plugin::proto3 {

// The bounds on messages read, maxMessageLength and maxRowBytes, hold for
// both paths: backend/backend_conn.h.
// The longest query text one Query message carries (its length word is 32-bit).
constexpr int32_t maxQueryLength = 0x7FFFFFFF - pgwire::lengthWordSize - 1;

}  // namespace plugin::proto3
