// The string pool: per-class free lists, chunk carving and the large-block path.
#include "text/string_pool.h"

#include <cstdlib>

#include "platform/win32.h"

namespace plugin {

namespace {

struct FreeBlock {
  FreeBlock* next;  // a free block's first bytes link to the next of its class
};

// Process-wide and unguarded: the plugin runs on one host thread at a time.
FreeBlock* freeLists[poolClasses];
char* chunkNext = nullptr;
int32_t chunkLeft = 0;
// Made on first use and never entered: every caller is on the host's thread.
platform::CRITICAL_SECTION poolLock;
bool poolLockMade = false;

// Blocks start on pointer alignment so records and free links are aligned on
// 64-bit hosts too (on a 32-bit target this is the 4-byte step itself).
constexpr int32_t blockAlignment = alignof(void*);

// n/4 taken up to the next whole number, exact up to the largest n (n + 3
// would pass INT32_MAX for the buffer of the longest text).
constexpr int32_t sizeClass(int32_t n) { return n / 4 + (n % 4 != 0 ? 1 : 0); }
static_assert(sizeClass(poolLargeBlockBytes) == poolClasses &&
                  sizeClass(poolLargeBlockBytes - 1) == poolClasses - 1,
              "poolLargeBlockBytes is the first size past the pool's classes");

}  // namespace

StandardAllocator& standardAllocator() {
  static StandardAllocator allocator = {std::malloc, std::realloc, std::free};
  return allocator;
}

void* poolAlloc(int32_t n) {
  if (n <= 0) return nullptr;
  int32_t c = sizeClass(n);
  if (c >= poolClasses) return standardAllocator().allocate(static_cast<size_t>(n));
  if (!poolLockMade) {
    platform::InitializeCriticalSection(&poolLock);
    poolLockMade = true;
  }
  if (FreeBlock* block = freeLists[c]) {
    freeLists[c] = block->next;
    return block;
  }
  int32_t size = 4 * c;
  int32_t padding =
      static_cast<int32_t>(-reinterpret_cast<uintptr_t>(chunkNext) & (blockAlignment - 1));
  if (chunkLeft < padding + size) {
    // The rest of the old chunk is abandoned; a failed chunk leaves none.
    chunkNext = static_cast<char*>(standardAllocator().allocate(poolChunkBytes));
    chunkLeft = chunkNext != nullptr ? poolChunkBytes : 0;
    if (chunkNext == nullptr) return nullptr;
    padding = 0;
  }
  chunkNext += padding;
  chunkLeft -= padding;
  void* block = chunkNext;
  chunkNext += size;
  chunkLeft -= size;
  return block;
}

void poolFree(void* block, int32_t n) {
  if (block == nullptr || n <= 0) return;
  int32_t c = sizeClass(n);
  if (c >= poolClasses) {
    standardAllocator().release(block);
    return;
  }
  FreeBlock* freed = static_cast<FreeBlock*>(block);
  freed->next = freeLists[c];  // last freed, first reused
  freeLists[c] = freed;
}

}  // namespace plugin
