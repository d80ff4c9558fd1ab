// ValueArena: the blocks a result's rows and value bytes are carved from, so
// that reading a row costs no allocation per field and releasing a result no
// release per field.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plugin {

struct ArenaBlock;

// Bytes each block keeps past its payload, never handed out, that the row
// reader's 16-byte copies of short values may write over.
constexpr size_t arenaCopySlack = 16;

struct ValueArena {
  ArenaBlock* blocks;  // newest first; each came from backendAlloc
  char* next;          // free bytes of the newest block
  size_t left;
  size_t growth;  // size of the next block; doubles up to a bound
};

// Takes room from a new block (or a block of its own for a large request).
void* arenaTakeSlow(ValueArena* arena, size_t n);

// Room for n bytes, aligned to `align` (a power of two, 1 for value bytes),
// owned by the arena; null when a new block could not be allocated. A zeroed
// ValueArena is an empty arena. Inline: it runs for every row and value.
inline void* arenaTake(ValueArena* arena, size_t n, size_t align) {
  size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(arena->next)) & (align - 1);
  if (arena->next != nullptr && pad + n <= arena->left) {
    char* at = arena->next + pad;
    arena->next = at + n;
    arena->left -= pad + n;
    return at;
  }
  return arenaTakeSlow(arena, n);
}
// Releases every block; the arena is empty again.
void arenaRelease(ValueArena* arena);

// A block of its own for one large value, grown while the value's bytes
// arrive and kept outside the arena until arenaAdopt hands it over. A zeroed
// record holds no block.
struct GrowingBlock {
  ArenaBlock* block;
  size_t room;  // bytes the block holds (the copy slack aside)
};
// Gives the block room for `room` bytes, keeping the bytes it holds; false,
// with the block as it was, when memory ran out.
[[nodiscard]] bool growBlock(GrowingBlock* growing, size_t room);
// The block's bytes; valid until it grows again.
char* growingBytes(const GrowingBlock* growing);
// The arena takes the block over (released with it); answers its bytes. The
// record is empty afterwards.
char* arenaAdopt(ValueArena* arena, GrowingBlock* growing);
// Releases a block no arena took; the record is empty afterwards.
void dropBlock(GrowingBlock* growing);

}  // namespace plugin
