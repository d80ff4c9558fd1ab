// Values larger than one step, read as their bytes arrive: the block that
// holds one grows with what came (doubling, up to the length announced), so
// a length that lies costs about the bytes that were sent, never what it says.
#pragma once
#include <cstdint>

#include "backend/backend_conn.h"
#include "backend/value_arena.h"

namespace plugin {

// A value longer than this is read in steps; shorter ones get their whole
// block at once. The first step's block is this large.
constexpr int64_t valueStepBytes = int64_t(1) << 20;

enum class ValueRead {
  ok,           // all n bytes are in *value
  broken,       // the connection failed after *got bytes, which are in *value
  outOfMemory,  // no room: the value's bytes were read and dropped, *value is none
};

// Reads a value of n bytes (more than valueStepBytes, at most maxRowBytes)
// into a block of its own that `arena` then keeps: *value has room for the
// bytes read and one more (for the zero the caller writes after them), *got
// says how many came. After outOfMemory the input stands after the value, or
// the connection broke on the way (which the next read finds).
[[nodiscard]] ValueRead readLargeValue(BackendConn* conn, ValueArena* arena, int64_t n,
                                       char** value, int64_t* got);

}  // namespace plugin
