// Input routines that take many bytes from the held chunk at once, for the row
// reader: a read that reports how far it got, a read that drops its bytes, and
// direct access to the bytes already held, so a row whose fields are all in
// the chunk is read without a call per field.
#pragma once
#include <cstdint>
#include "backend/backend_conn.h"
#include "backend/big_endian.h"
#include "backend/message_io.h"

namespace plugin {

// Reads up to count bytes into buffer; answers how many arrived before the
// connection failed (count when all did).
[[nodiscard]] int32_t readAvailable(void* buffer, int32_t count, BackendConn* conn);
// Reads and drops count bytes; 1 when the connection failed before the last one.
[[nodiscard]] int skipBytes(int64_t count, BackendConn* conn);

// How many bytes of the held chunk are unread: 0 when none is held, and after
// the connection broke, when every read must fail.
inline int32_t heldCount(const BackendConn* conn) {
  return conn->inChunk != nullptr && !conn->closed ? conn->inSize - conn->inPos : 0;
}
// The first unread byte of the held chunk; valid while heldCount is above 0.
inline const char* heldBytes(const BackendConn* conn) { return conn->inChunk + conn->inPos; }
// Releases a held chunk whose every byte has been read.
void releaseHeld(BackendConn* conn);
// Marks n held bytes (at most heldCount) as read; releases the chunk once used up.
inline void consumeHeld(BackendConn* conn, int32_t n) {
  conn->inPos += n;
  if (conn->inPos >= conn->inSize) releaseHeld(conn);
}

// Reads the next 4 input bytes as a big-endian word, straight from the held
// chunk when all four are there (the usual case); false, *word untouched, when
// the connection failed first.
[[nodiscard]] inline bool readWord(BackendConn* conn, int32_t* word) {
  if (heldCount(conn) < 4) return readInteger(word, 4, conn) == 0;
  *word = bigEndian32(heldBytes(conn));
  consumeHeld(conn, 4);
  return true;
}

}  // namespace plugin
