// Protocol 3.0 message input: a type byte, a length word that counts itself,
// and a body, read over the same buffered input as the 1.0 path. Every
// message but a data row is read whole into a growing buffer, up to a bound.
#pragma once
#include <cstdint>
#include "backend/backend_conn.h"

namespace plugin::proto3 {

enum class ReadStatus {
  ok,
  broken,       // the connection failed before the message was whole
  malformed,    // a length below its own 4 bytes or above the bound: the stream is lost
  outOfMemory,  // the body did not fit in memory; it was read and dropped, the input is in step
};

// A body buffer that grows to the largest message read; owned by its user,
// released with releaseMessageBuffer. A zeroed record is an empty buffer.
struct MessageBuffer {
  char* bytes;
  int32_t capacity;
  int32_t length;  // bytes of the last body read
};

void releaseMessageBuffer(MessageBuffer* buffer);

// Reads the type byte and length word; *bodyLength is the length less its own
// 4 bytes. malformed for a length below 4.
[[nodiscard]] ReadStatus readHeader(BackendConn* conn, char* type, int32_t* bodyLength);
// Reads bodyLength bytes into buffer (grown as needed). malformed above the
// bound; outOfMemory after the bytes were read and dropped.
[[nodiscard]] ReadStatus readBody(BackendConn* conn, int32_t bodyLength, MessageBuffer* buffer);
// readHeader and readBody together.
[[nodiscard]] ReadStatus readMessage(BackendConn* conn, char* type, MessageBuffer* buffer);

// Reads fields out of a body. A read past the end (or a text without its zero
// byte) sets failed and answers zero or none; later reads answer the same.
struct BodyReader {
  const char* at;
  const char* end;
  bool failed;

  BodyReader(const char* bytes, int32_t length) : at(bytes), end(bytes + length), failed(false) {}
  int32_t int32();
  int16_t int16();
  const char* text();  // a zero-terminated text inside the body
  const char* bytes(int32_t count);
  bool atEnd() const { return at == end; }
};

// Queues a frontend message: the type byte, the length word, the body bytes.
// Nothing is flushed.
void writeMessage(BackendConn* conn, char type, const void* body, int32_t length);

}  // namespace plugin::proto3
