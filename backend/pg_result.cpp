// The PGresult record: making, growing, releasing, and the \000 unescaping of values.
#include "backend/pg_result.h"

#include <cstdlib>
#include <cstring>

#include "backend/backend_hooks.h"

namespace plugin {

namespace {
constexpr int32_t rowGrowth = 100;  // row references added per growth
}  // namespace

PGresult* newPGresult(BackendConn* conn, uint8_t status) {
  PGresult* result = allocZeroed<PGresult>(1);
  if (result == nullptr) return nullptr;
  result->status = status;
  result->conn = conn;
  return result;
}

bool appendRow(PGresult* result, PGvalue* row) {
  if (result->rowCount == result->rowCapacity) {
    int32_t capacity = result->rowCapacity + rowGrowth;
    void* grown = backendRealloc(result->rows, static_cast<size_t>(capacity) * sizeof(PGvalue*));
    if (grown == nullptr) return false;
    result->rows = static_cast<PGvalue**>(grown);
    result->rowCapacity = capacity;
  }
  result->rows[result->rowCount++] = row;
  return true;
}

void copyCommandTag(char* to, const char* tag) {
  size_t n = 0;
  while (n < commandStatusSize - 1 && tag[n] != 0) ++n;
  std::memcpy(to, tag, n);
  to[n] = 0;
}

int32_t unescapeZeroBytes(char* bytes, int32_t count) {
  if (count < 0) count = 0;
  int32_t out = 0;
  int32_t in = 0;
  // Runs without a backslash are found with memchr and moved as a whole; they
  // stay in place until the first replaced sequence.
  while (in < count) {
    const char* hit =
        static_cast<const char*>(std::memchr(bytes + in, '\\', static_cast<size_t>(count - in)));
    int32_t run = (hit != nullptr ? static_cast<int32_t>(hit - bytes) : count) - in;
    if (out != in) std::memmove(bytes + out, bytes + in, static_cast<size_t>(run));
    out += run;
    in += run;
    if (in == count) break;
    if (count - in >= 4 && bytes[in + 1] == '0' && bytes[in + 2] == '0' && bytes[in + 3] == '0') {
      bytes[out++] = 0;
      in += 4;
    } else if (count - in >= 2 && bytes[in + 1] == '\\') {
      bytes[out++] = '\\';  // an escaped backslash: the byte after it starts nothing
      bytes[out++] = '\\';
      in += 2;
    } else {
      bytes[out++] = bytes[in++];  // a backslash that starts no sequence
    }
  }
  bytes[out] = 0;
  return out;
}

void freePGresult(PGresult* result) {
  if (result == nullptr) return;
  std::free(result->rows);
  if (result->fields != nullptr) {
    for (int32_t f = 0; f < result->fieldCount; ++f) std::free(result->fields[f].name);
    std::free(result->fields);
  }
  arenaRelease(&result->arena);
  std::free(result);
}

}  // namespace plugin
