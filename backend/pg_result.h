// PGresult: one query's result as read from the server, and the routines that
// build and release it.
#pragma once
#include <cstdint>
#include <cstring>
#include "backend/backend_conn.h"
#include "backend/value_arena.h"

namespace plugin {

enum : uint8_t {
  statusEmptyQuery = 0,
  statusCommandOk = 1,
  statusRowsOk = 2,
  statusBadResponse = 5,
  statusFatalError = 7,
};

constexpr int commandStatusSize = 43;  // 42 bytes of tag and a zero byte

struct PGfieldDesc {
  char* name;        // owned copy, or none
  uint8_t typeCode;  // host field type code of the column's OID
  int16_t size;      // type size as sent; negative for variable size
  int32_t oid;  // the column's type OID as sent: binary forms and edits need more than the code
};

// The pointer leads so that the record packs into 16 bytes on 64-bit targets
// (24 with the length first); on the 32-bit target it is 12 bytes either way.
struct PGvalue {
  char* value;           // length + 1 bytes in the result's arena, zero-terminated
  int32_t length;        // bytes in value; -1 for NULL
  uint8_t unescapedNul;  // 1 when \000 sequences were turned into zero bytes
};

struct PGresult {
  int32_t rowCount;
  int32_t fieldCount;
  PGfieldDesc* fields;  // none when fieldCount < 1
  PGvalue** rows;       // rowCapacity entries, rowCount used
  int32_t rowCapacity;
  uint8_t status;
  char commandStatus[commandStatusSize];
  int32_t binaryRows;
  BackendConn* conn;  // not owned
  // Beyond the record as the engine reads it: every row and its values live
  // here, and go with the result.
  ValueArena arena;
};

// An empty result of the given status on conn (not owned); none when out of
// memory. The caller owns it and gives it back with freePGresult.
[[nodiscard]] PGresult* newPGresult(BackendConn* conn, uint8_t status);
// Reads what follows a 'T' type byte (the description, then rows up to the
// completion) into a new result; none when out of memory before anything was
// kept. A result whose status is not statusRowsOk holds the rows read so far,
// with the reason in conn->message. Rows and values live in the result's arena.
[[nodiscard]] PGresult* makePGresult(BackendConn* conn);
// Reads one row (after its 'D' or 'B' byte) of result's fieldCount fields into
// the result's arena, appends it and sets result->binaryRows; answers the row,
// or none, with the reason in conn->message, when it could not be read or
// stored (what it took of the arena stays there, unused). Value bytes of a
// 16-byte copy may run past a value's room only into the arena's slack.
[[nodiscard]] PGvalue* readRow(BackendConn* conn, PGresult* result, int binary);
// Appends a row whose record and values the caller took from result's arena,
// growing the row array by 100; false (nothing changed, the row left unused
// in the arena) when the array could not grow.
[[nodiscard]] bool appendRow(PGresult* result, PGvalue* row);
// Copies a completion tag into a commandStatus buffer of commandStatusSize
// bytes, cut to its 42 bytes and zero-terminated.
void copyCommandTag(char* to, const char* tag);
// Turns each \000 of count bytes that is an escape into one zero byte, in
// place (a doubled backslash is an escaped backslash and stays, so \\000 is
// a backslash and three digits), and puts a zero after the bytes kept (at
// bytes[answer], so at most bytes[count]); answers how many bytes are kept. A
// count below 0 counts as 0.
int32_t unescapeZeroBytes(char* bytes, int32_t count);
// A row record of fieldCount values from result's arena (room for one when
// fieldCount is 0, zeroed then); none when out of memory. A row with fields is
// filled whole before it is appended, or left unused in the arena.
inline PGvalue* newRow(PGresult* result, int32_t fieldCount) {
  size_t bytes = static_cast<size_t>(fieldCount > 0 ? fieldCount : 1) * sizeof(PGvalue);
  void* row = arenaTake(&result->arena, bytes, alignof(PGvalue));
  if (row != nullptr && fieldCount == 0) std::memset(row, 0, bytes);
  return static_cast<PGvalue*>(row);
}
// Ends a value whose `got` bytes are in place: zero-terminated, and \000
// unescaped when `unescape` (a bytea value in escape format that holds a
// backslash; every other value stays as the server sent it). Writes
// v->value[got] at the most.
inline void settleValue(PGvalue* v, int32_t got, bool unescape) {
  if (!unescape) {
    v->value[got] = 0;
    v->length = got;
    v->unescapedNul = 0;
    return;
  }
  v->length = unescapeZeroBytes(v->value, got);
  v->unescapedNul = v->length != got ? 1 : 0;
}
// Releases the result, its row array and arena (rows and values) and field
// names; none does nothing.
void freePGresult(PGresult* result);

}  // namespace plugin
