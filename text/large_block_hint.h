// A hint to the system about blocks of several megabytes that are about to be
// written through once (a builder's buffer for a long text).
#pragma once
#include <cstddef>

namespace plugin {

// Blocks from this size on get the hint.
constexpr size_t LargeBlockHintBytes = size_t{4} << 20;

// Asks for large pages behind the whole pages inside [block, block + n), so
// that writing it takes a few page faults instead of one per 4 KB. Only a
// hint: it changes no byte, may do nothing, and never fails.
void hintLargeBlock(void* block, size_t n);

}  // namespace plugin
