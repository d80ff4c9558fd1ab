// Shared pieces of the fuzz targets: fuzz input cut into socket chunks, a
// memory ceiling for the backend client, and checks that stop on a violation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/pg_result.h"

namespace fuzzsupport {

// The first input byte chooses the chunk size the host hands bytes over in
// (0: everything at once); the rest is the byte stream itself.
std::vector<std::string> chunksOf(const uint8_t* data, size_t size);

// While alive, backend allocations above `limit` bytes fail, as they would in
// a process that cannot get that much: a hostile length must end its result
// cleanly instead of taking the machine's memory.
class AllocationCeiling {
 public:
  explicit AllocationCeiling(size_t limit);
  ~AllocationCeiling();
  AllocationCeiling(const AllocationCeiling&) = delete;
  AllocationCeiling& operator=(const AllocationCeiling&) = delete;
};

// Reads n bytes at p, so the sanitizer sees a block shorter than claimed.
void touch(const void* p, size_t n);

// Stops the run (a crash libFuzzer reports) with the text when ok is false.
void require(bool ok, const char* what);

// Touches every byte a result claims to hold, so the sanitizer sees a block
// shorter than its length, and checks the invariants readers rely on.
void checkResult(const plugin::PGresult* result);

}  // namespace fuzzsupport
