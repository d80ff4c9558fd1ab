// ValueArena: the blocks a result's rows and value bytes are carved from, so
// that reading a row costs no allocation per field and releasing a result no
// release per field.
#pragma once
#include <cstddef>

namespace plugin {

struct ArenaBlock;

struct ValueArena {
  ArenaBlock* blocks;   // newest first; each came from backendAlloc
  char* next;           // free bytes of the newest block
  size_t left;
  size_t growth;        // size of the next block; doubles up to a bound
};

// Room for n bytes, aligned to `align` (a power of two, 1 for value bytes),
// owned by the arena; null when a new block could not be allocated. A zeroed
// ValueArena is an empty arena.
void* arenaTake(ValueArena* arena, size_t n, size_t align);
// Releases every block; the arena is empty again.
void arenaRelease(ValueArena* arena);

}  // namespace plugin
