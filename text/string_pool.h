// The string pool: small blocks in 4-byte size classes carved from 8192-byte
// chunks, large blocks from the standard allocator.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plugin {

// The standard-allocator calls the text subsystem makes, through one table so
// tests can make them fail on demand. The defaults are malloc, realloc, free.
struct StandardAllocator {
  void* (*allocate)(size_t n);
  void* (*resize)(void* block, size_t n);
  void (*release)(void* block);
};
StandardAllocator& standardAllocator();

constexpr int32_t poolChunkBytes = 8192;
constexpr int32_t poolClasses = 64;  // classes 1..63 hold blocks of 4*c bytes
// The smallest block past the last class (253 bytes): from here on blocks
// come from the standard allocator, which the text builder relies on when it
// hands its own buffer over as a record's.
constexpr int32_t poolLargeBlockBytes = 4 * (poolClasses - 1) + 1;

// A block of n bytes, or null (n <= 0, or no storage). Blocks of
// poolLargeBlockBytes and more come from the standard allocator.
void* poolAlloc(int32_t n);
// Gives back a block of poolAlloc(n); n must be the count it was asked for.
// A null block is ignored.
void poolFree(void* block, int32_t n);

}  // namespace plugin
