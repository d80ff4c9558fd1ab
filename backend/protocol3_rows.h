// Protocol 3.0 row results: a RowDescription body made into a PGresult's
// fields, and DataRow messages read into its rows, with the same values as the
// 1.0 path gives (\000 unescaped, a binary cursor's rows marked binary).
#pragma once
#include <cstdint>
#include "backend/pg_result.h"

namespace plugin::proto3 {

enum class Described { ok, malformed, outOfMemory };

// Describes result's fields from a RowDescription body; result is left
// without fields when the body does not hold what it announces or memory ran out.
[[nodiscard]] Described describeFields(PGresult* result, const char* body, int32_t length);

enum class DataRowRead {
  ok,
  broken,       // the connection failed inside the row
  malformed,    // the row does not match its description or its own length; read to its end
  outOfMemory,  // no room for the row; read to its end and dropped
  tooLarge,     // its length passes maxRowBytes: nothing was read, the stream is lost
};

// Reads a DataRow body of bodyLength bytes from the input into a new row of
// result (its arena), or reads and drops it when result is none; a large
// value's room grows as its bytes come. Whatever the answer but broken and
// tooLarge, the input stands at the next message.
[[nodiscard]] DataRowRead readDataRow(BackendConn* conn, int32_t bodyLength, PGresult* result);

}  // namespace plugin::proto3
