// The string pool: class reuse order, the large-block path and chunk failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "failing_allocator.h"
#include "text/string_pool.h"

namespace {

using plugin::poolAlloc;
using plugin::poolFree;

TEST(StringPool, LastFreedBlockOfAClassIsReusedFirst) {
  // 252 is the largest size the pool serves itself, and 1 and 4 fall into the same 4-byte class.
  for (int32_t n : {1, 4, 5, 32, 100, 252}) {
    SCOPED_TRACE(n);
    void* a = poolAlloc(n);
    void* b = poolAlloc(n);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    poolFree(a, n);
    poolFree(b, n);
    // Freeing a and then b leaves b at the head of the class's list, so the blocks come back in
    // the reverse of the order they were freed.
    EXPECT_EQ(poolAlloc(n), b);
    EXPECT_EQ(poolAlloc(n), a);
    poolFree(a, n);
    poolFree(b, n);
  }
}

TEST(StringPool, SizesOfOneClassShareBlocks) {
  void* block = poolAlloc(5);  // class 2: 8 bytes
  poolFree(block, 5);
  EXPECT_EQ(poolAlloc(8), block);
  poolFree(block, 8);
  EXPECT_NE(poolAlloc(9), block);  // class 3 has its own list
}

TEST(StringPool, NothingForNonPositiveSizes) {
  EXPECT_EQ(poolAlloc(0), nullptr);
  EXPECT_EQ(poolAlloc(-4), nullptr);
  poolFree(nullptr, 8);  // ignored
}

TEST(StringPool, BlocksAreAlignedForPointers) {
  // Mixed sizes carved one after another, odd multiples of 4 among them.
  std::vector<std::pair<void*, int32_t>> held;
  // Every block stays held until the loop ends, so no request can be met by a block freed here.
  // With 8-byte pointers, a 4-byte block carved with no padding would leave the next one 4 bytes
  // off, which the modulo check catches.
  for (int32_t n = 1; n <= 252; ++n) {
    void* block = poolAlloc(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u) << n;
    held.emplace_back(block, n);
  }
  for (const auto& [block, n] : held) poolFree(block, n);
}

TEST(StringPool, LargeBlocksComeFromTheStandardAllocator) {
  plugin_test::FailingAllocator allocator;
  void* block = poolAlloc(253);
  ASSERT_NE(block, nullptr);
  // The size is passed on exactly, with no rounding up to a multiple of 4 and no header added.
  EXPECT_EQ(allocator.requests(), std::vector<size_t>{253});
  poolFree(block, 253);
  EXPECT_EQ(allocator.releases(), std::vector<void*>{block});

  allocator.clearLog();
  void* small = poolAlloc(252);
  poolFree(small, 252);
  // The log need not be empty, since this call may make the pool fetch a whole chunk. Only a
  // request for the 252 bytes themselves is ruled out.
  EXPECT_EQ(std::count(allocator.requests().begin(), allocator.requests().end(), 252u), 0);
  EXPECT_TRUE(allocator.releases().empty());  // pool blocks never go back
}

TEST(StringPool, NoStorageGivesNoBlock) {
  plugin_test::FailingAllocator allocator;
  allocator.failAll();
  // 4000 is over the pool's limit and goes straight to the allocator, so chunk space left by
  // earlier tests can't hide the failure.
  EXPECT_EQ(poolAlloc(4000), nullptr);
}

using StarvedStringPool = plugin_test::StarvedPool;

TEST_F(StarvedStringPool, FailedChunkIsRetriedByTheNextRequest) {
  EXPECT_EQ(poolAlloc(16), nullptr);
  EXPECT_EQ(allocator.requests(), std::vector<size_t>{plugin::poolChunkBytes});
  EXPECT_EQ(poolAlloc(16), nullptr);  // still no chunk kept: it asks again
  EXPECT_EQ(allocator.requests().size(), 2u);

  allocator.failNone();
  void* first = poolAlloc(16);
  void* second = poolAlloc(16);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), 16);  // carved from one chunk
  // Two failed requests and one that worked: the second block needed no request of its own.
  EXPECT_EQ(allocator.requests().size(), 3u);
  poolFree(first, 16);
  poolFree(second, 16);
}

}  // namespace
