// Making string records: shared by EncodedString and TextBuilder.
#pragma once
#include <cstdint>

#include "text/encoded_string.h"

namespace plugin {

// A record from the pool for a buffer of n + 2 bytes whose text the caller
// has written or zeroed: refCount 1, length n, tag EncUnknown, prefix byte
// written. Null when the pool has no block; the buffer then stays the caller's.
StringRecord* makeRecord(char* buffer, int32_t n);

// The largest text length a record can be made for (capacity must fit int32_t).
constexpr int32_t MaxTextLength = INT32_MAX - 2;

}  // namespace plugin
