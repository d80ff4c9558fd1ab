// Chunking, the allocation ceiling and the result checks of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/backend_hooks.h"

namespace fuzzsupport {

namespace {

size_t ceiling = 0;
volatile unsigned touched = 0;   // keeps the reads of touch() from being dropped
void* (*savedAlloc)(size_t) = nullptr;
void* (*savedRealloc)(void*, size_t) = nullptr;

void* cappedAlloc(size_t size) { return size > ceiling ? nullptr : std::malloc(size); }
void* cappedRealloc(void* block, size_t size) {
  return size > ceiling ? nullptr : std::realloc(block, size);
}

}  // namespace

std::vector<std::string> chunksOf(const uint8_t* data, size_t size) {
  std::vector<std::string> chunks;
  if (size == 0) return chunks;
  // The step is never 0, so the loop below ends. Bytes 3, a, b, c, d, e give step 3 and the chunks
  // "abc" and "de"; a first byte of 0 makes the whole remainder one chunk, and an input of one
  // byte gives none.
  size_t step = data[0] == 0 ? size : data[0];
  for (size_t at = 1; at < size; at += step) {
    size_t n = size - at < step ? size - at : step;
    chunks.emplace_back(reinterpret_cast<const char*>(data + at), n);
  }
  return chunks;
}

AllocationCeiling::AllocationCeiling(size_t limit) {
  ceiling = limit;
  // One ceiling at a time: the saved hooks are single globals, and a nested ceiling would
  // overwrite them with the capped functions.
  savedAlloc = plugin::backendAlloc;
  savedRealloc = plugin::backendRealloc;
  plugin::backendAlloc = cappedAlloc;
  plugin::backendRealloc = cappedRealloc;
}

AllocationCeiling::~AllocationCeiling() {
  plugin::backendAlloc = savedAlloc;
  plugin::backendRealloc = savedRealloc;
}

void touch(const void* p, size_t n) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  touched = touched + sum;
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void checkResult(const plugin::PGresult* result) {
  if (result == nullptr) return;
  require(result->fieldCount >= 0, "negative field count");
  require((result->fields == nullptr) == (result->fieldCount == 0), "fields present iff counted");
  require(result->rowCount >= 0 && result->rowCount <= result->rowCapacity, "row count in capacity");
  for (int32_t f = 0; f < result->fieldCount; ++f) {
    const char* name = result->fields[f].name;
    require(name != nullptr, "every described field has a name");
    touch(name, std::strlen(name) + 1);
  }
  for (int32_t r = 0; r < result->rowCount; ++r) {
    const plugin::PGvalue* row = result->rows[r];
    require(row != nullptr, "every counted row is present");
    for (int32_t f = 0; f < result->fieldCount; ++f) {
      const plugin::PGvalue& v = row[f];
      require(v.value != nullptr, "every value has a block");
      // A negative length reads as 0, so even such a value needs a block of one readable zero
      // byte.
      int32_t n = v.length < 0 ? 0 : v.length;
      touch(v.value, static_cast<size_t>(n));
      require(v.value[n] == 0, "value block zero-terminated after its length");
    }
  }
  // A bounded scan, since strlen would run past a tag that lacks its zero.
  size_t tag = 0;
  while (tag < sizeof result->commandStatus && result->commandStatus[tag] != 0) ++tag;
  require(tag < sizeof result->commandStatus, "completion tag zero-terminated");
}

}  // namespace fuzzsupport
