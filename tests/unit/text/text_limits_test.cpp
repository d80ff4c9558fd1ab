// The string pool and the builder at the largest text length a string may
// have (MaxTextLength, a buffer of INT32_MAX bytes): their arithmetic is exact
// up to there. The size class of such a buffer once overflowed and indexed the
// free lists far below their start (a crash in sanitizer and debug builds),
// and a builder could grow one byte past the largest length, whose record
// capacity then overflowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "text/encoded_string.h"
#include "text/string_pool.h"
#include "text/string_record.h"
#include "text/text_builder.h"

namespace {

using plugin::standardAllocator;
using plugin::StandardAllocator;

// A standard allocator whose blocks are address space reserved without
// backing (Linux), so a block of 2 GB costs only the pages written; elsewhere
// a sentinel the test never writes.
struct ReservedAllocator {
  static std::map<void*, size_t>& blocks() {
    static std::map<void*, size_t> sizes;
    return sizes;
  }
  static std::vector<size_t>& asked() {
    static std::vector<size_t> sizes;
    return sizes;
  }
  static void* allocate(size_t n) {
    asked().push_back(n);
#if defined(__linux__)
    void* block = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#else
    static char sentinel[16];
    void* block = sentinel;
#endif
    blocks()[block] = n;
    return block;
  }
  static void* resize(void* block, size_t n) {
    if (block == nullptr) return allocate(n);
    asked().push_back(n);
#if defined(__linux__)
    void* moved = mremap(block, blocks()[block], n, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
#else
    void* moved = block;
#endif
    blocks().erase(block);
    blocks()[moved] = n;
    return moved;
  }
  static void release(void* block) {
    if (block == nullptr) return;
#if defined(__linux__)
    munmap(block, blocks()[block]);
#endif
    blocks().erase(block);
  }
};

class TextLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = standardAllocator();
    standardAllocator() = {ReservedAllocator::allocate, ReservedAllocator::resize, ReservedAllocator::release};
    ReservedAllocator::asked().clear();
  }
  void TearDown() override {
    standardAllocator() = saved_;
    // Pool chunks are never given back (they stay mapped); every other block went back.
    for (const auto& [block, size] : ReservedAllocator::blocks())
      EXPECT_EQ(size, static_cast<size_t>(plugin::poolChunkBytes)) << "a block of " << size << " bytes stayed";
  }

 private:
  StandardAllocator saved_{};
};

TEST_F(TextLimits, TheLargestBlocksComeFromAndGoBackToTheStandardAllocator) {
  for (int32_t n : {INT32_MAX, INT32_MAX - 1, INT32_MAX - 2, INT32_MAX - 3, 1 << 30, 253}) {
    ReservedAllocator::asked().clear();
    void* block = plugin::poolAlloc(n);
    ASSERT_NE(block, nullptr) << n;
    EXPECT_EQ(ReservedAllocator::asked(), std::vector<size_t>{static_cast<size_t>(n)});
    plugin::poolFree(block, n);   // back to the standard allocator, not onto a free list
    EXPECT_EQ(ReservedAllocator::blocks().count(block), 0u) << n;
  }
}

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
// Only on 64-bit Linux: the builder's buffer is 2 GB of reserved address space.
TEST_F(TextLimits, ABuilderReachesTheLargestLengthAndNoFurther) {
  constexpr size_t largest = static_cast<size_t>(plugin::MaxTextLength);
  {
    plugin::TextBuilder builder;
    ASSERT_NE(builder.appendSpace(largest - 16), nullptr);
    builder.commitSpace(largest - 16, false);   // zero bytes, as the fresh mapping holds
    for (int i = 0; i < 16; ++i) builder.appendByte('a');
    EXPECT_EQ(builder.length(), largest);
    plugin::EncodedString s = builder.finish();
    ASSERT_EQ(s.length(), plugin::MaxTextLength);
    EXPECT_EQ(s.text()[plugin::MaxTextLength - 1], 'a');
    EXPECT_EQ(s.text()[plugin::MaxTextLength], 0);
    const std::vector<size_t>& asked = ReservedAllocator::asked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), largest + 2), asked.end()) << "trimmed to the record's buffer";
    // The builder never asks for more than the prefix, the longest text, its zero and a spare byte.
    EXPECT_LE(*std::max_element(asked.begin(), asked.end()), largest + 3);
  }   // the record's buffer (INT32_MAX bytes) goes back to the standard allocator here
  {
    plugin::TextBuilder builder;
    ASSERT_NE(builder.appendSpace(largest - 16), nullptr);
    builder.commitSpace(largest - 16, false);
    for (int i = 0; i < 17; ++i) builder.appendByte('a');   // one past the largest length
    EXPECT_EQ(builder.finish().length(), 0) << "a text too long for a string gives the empty string";
  }
}
#endif

}  // namespace
