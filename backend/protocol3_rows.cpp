// Reading 3.0 row descriptions and data rows into a PGresult.
#include "backend/protocol3_rows.h"

#include <cstdlib>
#include <cstring>

#include "backend/backend_hooks.h"
#include "backend/bulk_input.h"
#include "backend/large_value.h"
#include "backend/message_io.h"
#include "backend/protocol3_messages.h"
#include "types/type_codes.h"

namespace plugin::proto3 {

namespace {

constexpr int16_t binaryFormat = 1;  // a RowDescription field's format code

// Skips what is left of a row; the answer tells how the row ended.
DataRowRead skipRest(BackendConn* conn, int64_t remaining, DataRowRead answer) {
  // A link that breaks while skipping outranks the answer passed in. The skip keeps the input in
  // step: without it the next header would be read from the middle of this row.
  if (remaining > 0 && skipBytes(remaining, conn) != 0) return DataRowRead::broken;
  return answer;
}

}  // namespace

// The result is touched once the whole body has parsed; on failure it keeps its earlier fields,
// and the names copied so far are freed.
Described describeFields(PGresult* result, const char* body, int32_t length) {
  BodyReader r(body, length);
  int16_t count = r.int16();
  if (r.failed || count < 0) return Described::malformed;
  if (count == 0) return r.atEnd() ? Described::ok : Described::malformed;
  // Zeroed so that the cleanup below can free all count names, those never reached being null.
  PGfieldDesc* fields = allocZeroed<PGfieldDesc>(count);
  if (fields == nullptr) return Described::outOfMemory;
  bool allBinary = true;
  bool outOfMemory = false;
  for (int16_t i = 0; i < count; ++i) {
    const char* name = r.text();
    r.int32();  // table OID
    r.int16();  // column number
    int32_t oid = r.int32();
    int16_t size = r.int16();
    r.int32();  // type modifier
    int16_t format = r.int16();
    // A failed read makes the later ones fail too, so one check covers the whole field. It must
    // come before strlen, since name may be null.
    if (r.failed) break;
    size_t n = std::strlen(name);
    // The name lies in the message buffer, which the next message overwrites, so the result needs
    // its own copy.
    char* copy = static_cast<char*>(backendAlloc(n + 1));
    if (copy == nullptr) {
      outOfMemory = true;
      break;
    }
    std::memcpy(copy, name, n + 1);
    fields[i] = {copy, hostTypeForOID(oid), size, oid};
    if (format != binaryFormat) allBinary = false;
  }
  // Bytes left over after the last field also make the description malformed.
  if (outOfMemory || r.failed || !r.atEnd()) {
    for (int16_t i = 0; i < count; ++i) std::free(fields[i].name);
    std::free(fields);
    return outOfMemory ? Described::outOfMemory : Described::malformed;
  }
  result->fields = fields;
  result->fieldCount = count;
  // A binary cursor's fetch describes every field as binary: its rows are what
  // the 1.0 path marks as binary rows.
  result->binaryRows = allBinary ? 1 : 0;
  return Described::ok;
}

// remaining counts the body bytes not yet read, and the early exits use it to skip exactly to the
// next message. A count of 2, a 3-byte value and a NULL take 2 + 4 + 3 + 4 = 13 bytes.
DataRowRead readDataRow(BackendConn* conn, int32_t bodyLength, PGresult* result) {
  int64_t remaining = bodyLength;
  // Nothing has been read or skipped here, so the caller cannot go on with this connection and
  // gives it up.
  if (remaining > maxRowBytes) return DataRowRead::tooLarge;
  if (result == nullptr) return skipRest(conn, remaining, DataRowRead::ok);
  if (remaining < 2) return skipRest(conn, remaining, DataRowRead::malformed);
  int32_t count = 0;
  if (readInteger(&count, 2, conn) != 0) return DataRowRead::broken;
  remaining -= 2;
  // The loop indexes fields by column, so a differing count must stop here.
  if (count != result->fieldCount) return skipRest(conn, remaining, DataRowRead::malformed);

  ValueArena* arena = &result->arena;
  PGvalue* row = newRow(result, count);
  if (row == nullptr) return skipRest(conn, remaining, DataRowRead::outOfMemory);
  for (int32_t i = 0; i < count; ++i) {
    PGvalue* v = &row[i];
    int32_t n = 0;
    if (remaining < 4) return skipRest(conn, remaining, DataRowRead::malformed);
    if (!readWord(conn, &n)) return DataRowRead::broken;
    remaining -= 4;
    // Checked before any memory is taken or bytes are read: with 10 bytes left, a length of 12
    // would run into the next message. -1 is the one negative length allowed.
    if (n < -1 || n > remaining) return skipRest(conn, remaining, DataRowRead::malformed);
    const bool bytea = !result->binaryRows && result->fields[i].typeCode == fieldTypeBinary;
    if (n > valueStepBytes) {
      int64_t got = 0;
      ValueRead read = readLargeValue(conn, arena, n, &v->value, &got);
      if (read == ValueRead::broken) return DataRowRead::broken;
      // Lowered by the full length before the out-of-memory exit, so the skip there covers just
      // what follows this value.
      remaining -= n;
      if (read == ValueRead::outOfMemory)
        return skipRest(conn, remaining, DataRowRead::outOfMemory);
      settleValue(v, n, bytea && std::memchr(v->value, '\\', static_cast<size_t>(n)) != nullptr);
      continue;
    }
    // One byte more than the value, and a single byte for NULL, so value points at real storage
    // even when there is no data.
    v->value = static_cast<char*>(arenaTake(arena, static_cast<size_t>(n < 0 ? 1 : n + 1), 1));
    if (v->value == nullptr) return skipRest(conn, remaining, DataRowRead::outOfMemory);
    if (n < 0) {  // NULL
      v->value[0] = 0;
      v->length = -1;
      v->unescapedNul = 0;
      continue;
    }
    // A value already whole in the input buffer is copied straight out; consumeHeld comes after
    // the copy, as it gives those bytes up.
    if (n > 0 && heldCount(conn) >= n) {
      std::memcpy(v->value, heldBytes(conn), static_cast<size_t>(n));
      consumeHeld(conn, n);
    } else if (readBytes(v->value, n, conn) != 0) {
      return DataRowRead::broken;
    }
    remaining -= n;
    // As on the 1.0 path, a \000 of a bytea value in escape format stands for a zero byte.
    settleValue(v, n, bytea && std::memchr(v->value, '\\', static_cast<size_t>(n)) != nullptr);
  }
  if (remaining != 0) return skipRest(conn, remaining, DataRowRead::malformed);
  // The body is fully read by now, so running out of memory here needs no skip.
  if (!appendRow(result, row)) return DataRowRead::outOfMemory;  // the row stays in the arena
  return DataRowRead::ok;
}

}  // namespace plugin::proto3
