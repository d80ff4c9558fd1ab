// Bump allocation of row records and value bytes from blocks that grow from a
// few KB (one-row answers stay small) to 64 KB, kept under the C allocator's
// threshold for mapping blocks of their own.
#include "backend/value_arena.h"

#include <cstdint>
#include <cstdlib>

#include "backend/backend_hooks.h"

namespace plugin {

struct ArenaBlock {
  ArenaBlock* next;
};

namespace {
constexpr size_t firstBlock = 2048;
constexpr size_t largestBlock = 64 * 1024;
// A request above this gets a block of its own, so a large value wastes no
// room in the block being filled.
constexpr size_t ownBlockAbove = largestBlock / 4;
constexpr size_t headerSize = (sizeof(ArenaBlock) + 15) & ~size_t(15);

char* newBlock(ValueArena* arena, size_t payload) {
  auto* block = static_cast<ArenaBlock*>(backendAlloc(headerSize + payload + arenaCopySlack));
  if (block == nullptr) return nullptr;
  block->next = arena->blocks;
  arena->blocks = block;
  return reinterpret_cast<char*>(block) + headerSize;
}

char* payloadOf(ArenaBlock* block) { return reinterpret_cast<char*>(block) + headerSize; }

// Links a block of its own behind the newest block, whose free room stays in
// use (or first, when there is none).
void linkOwnBlock(ValueArena* arena, ArenaBlock* block) {
  ArenaBlock* newest = arena->blocks;
  if (newest == nullptr) {
    block->next = nullptr;
    arena->blocks = block;
    return;
  }
  block->next = newest->next;
  newest->next = block;
}
}  // namespace

void* arenaTakeSlow(ValueArena* arena, size_t n) {
  if (n > ownBlockAbove) {
    auto* block = static_cast<ArenaBlock*>(backendAlloc(headerSize + n + arenaCopySlack));
    if (block == nullptr) return nullptr;
    linkOwnBlock(arena, block);
    return payloadOf(block);
  }
  if (arena->growth < firstBlock) arena->growth = firstBlock;
  // While the blocks are still small, a request may be larger than the next
  // one: its block grows to hold it, or the request would run past its end.
  while (arena->growth < n) arena->growth *= 2;
  size_t size = arena->growth;
  char* at = newBlock(arena, size);
  if (at == nullptr) return nullptr;
  if (arena->growth < largestBlock) arena->growth *= 2;
  // Block payloads start 16-byte aligned, which covers every alignment asked for.
  arena->next = at + n;
  arena->left = size - n;
  return at;
}

void arenaRelease(ValueArena* arena) {
  ArenaBlock* block = arena->blocks;
  while (block != nullptr) {
    ArenaBlock* next = block->next;
    std::free(block);
    block = next;
  }
  *arena = ValueArena{};
}

}  // namespace plugin

namespace plugin {

bool growBlock(GrowingBlock* growing, size_t room) {
  void* grown = backendRealloc(growing->block, headerSize + room + arenaCopySlack);
  if (grown == nullptr) return false;
  growing->block = static_cast<ArenaBlock*>(grown);
  growing->room = room;
  return true;
}

char* growingBytes(const GrowingBlock* growing) { return payloadOf(growing->block); }

char* arenaAdopt(ValueArena* arena, GrowingBlock* growing) {
  ArenaBlock* block = growing->block;
  *growing = GrowingBlock{};
  linkOwnBlock(arena, block);
  return payloadOf(block);
}

void dropBlock(GrowingBlock* growing) {
  std::free(growing->block);
  *growing = GrowingBlock{};
}

}  // namespace plugin
