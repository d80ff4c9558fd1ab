// The allocator and tick source the backend client calls through, so tests can
// make an allocation fail on demand or move the clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plugin {

// malloc and realloc unless a test swapped them; release is always free().
extern void* (*backendAlloc)(size_t size);
extern void* (*backendRealloc)(void* block, size_t size);
// The system's millisecond tick counter (GetTickCount) unless a test swapped it.
extern uint32_t (*backendTicks)();

// backendAlloc of count zeroed records; room for one when count is 0 or less,
// so an empty array still has a block to release.
template <typename T>
T* allocZeroed(int64_t count) {
  size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(T);
  void* block = backendAlloc(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

}  // namespace plugin
