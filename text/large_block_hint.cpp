// Large-page hint for big builder buffers (Linux only; elsewhere nothing).
//
// A fresh block of megabytes comes from a new mapping each time, and on a
// virtual machine each first touch of a 4 KB page is an expensive fault: a
// 4 MB escape spent more time in faults than in escaping.
#include "text/large_block_hint.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace plugin {

void hintLargeBlock(void* block, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (block == nullptr || n < LargeBlockHintBytes) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Only whole pages that lie inside the block: its neighbours are not ours.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + n) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)n;
#endif
}

}  // namespace plugin
