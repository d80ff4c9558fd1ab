// Protocol 3.0 message framing over the buffered input and output.
#include "backend/protocol3_messages.h"

#include <cstdlib>
#include <cstring>

#include "backend/backend_hooks.h"
#include "backend/big_endian.h"
#include "backend/bulk_input.h"
#include "backend/message_io.h"
#include "backend/protocol3_limits.h"

namespace plugin::proto3 {

using namespace pgwire;  // the wire codes, by the protocol's names

// Frames messages over the connection's buffered input and output. Incoming ones are taken as a
// header, then a body read into a MessageBuffer that is reused and grows when needed; BodyReader
// steps through body bytes and remembers a failure. After readHeader the caller must consume
// exactly bodyLength bytes, or the next header is read from the wrong place. Outgoing messages are
// not flushed here.
void releaseMessageBuffer(MessageBuffer* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->bytes);
  *buffer = MessageBuffer{};
}

ReadStatus readHeader(BackendConn* conn, char* type, int32_t* bodyLength) {
  int byte = readByte(conn);
  if (byte < 0) return ReadStatus::broken;
  int32_t length = 0;
  static_assert(lengthWordSize == 4, "the length word is one 32-bit word");
  if (!readWord(conn, &length)) return ReadStatus::broken;
  *type = static_cast<char>(byte);
  // A length of 4 is an empty body; 3 would give -1, so it is refused and *bodyLength stays unset.
  if (length < lengthWordSize) return ReadStatus::malformed;
  *bodyLength = length - lengthWordSize;
  return ReadStatus::ok;
}

ReadStatus readBody(BackendConn* conn, int32_t bodyLength, MessageBuffer* buffer) {
  // The body is left unread here, so the stream no longer stands at a message start.
  if (bodyLength < 0 || bodyLength > maxMessageLength) return ReadStatus::malformed;
  // One byte more than the body, so a body read as text always ends in a zero byte.
  int32_t need = bodyLength + 1;
  if (buffer->capacity < need) {
    void* grown = backendRealloc(buffer->bytes, static_cast<size_t>(need));
    if (grown == nullptr) {
      buffer->length = 0;
      // Reading the body away keeps the stream in step, so after outOfMemory the next message can
      // still be read.
      return skipBytes(bodyLength, conn) == 0 ? ReadStatus::outOfMemory : ReadStatus::broken;
    }
    buffer->bytes = static_cast<char*>(grown);
    buffer->capacity = need;
  }
  if (readBytes(buffer->bytes, bodyLength, conn) != 0) return ReadStatus::broken;
  buffer->bytes[bodyLength] = 0;
  buffer->length = bodyLength;
  return ReadStatus::ok;
}

ReadStatus readMessage(BackendConn* conn, char* type, MessageBuffer* buffer) {
  int32_t bodyLength = 0;
  ReadStatus status = readHeader(conn, type, &bodyLength);
  if (status != ReadStatus::ok) return status;
  return readBody(conn, bodyLength, buffer);
}

int32_t BodyReader::int32() {
  // A short body also gives 0, so only the failed flag tells it from a sent zero.
  const char* p = bytes(4);
  return p != nullptr ? bigEndian32(p) : 0;
}

int16_t BodyReader::int16() {
  const char* p = bytes(2);
  return p != nullptr ? bigEndian16(p) : 0;
}

const char* BodyReader::text() {
  if (failed) return nullptr;
  const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
  if (zero == nullptr) {
    failed = true;
    return nullptr;
  }
  // The text is not copied: the pointer leads into the body and lasts only as long as those bytes.
  const char* s = at;
  at = static_cast<const char*>(zero) + 1;
  return s;
}

const char* BodyReader::bytes(int32_t count) {
  // With 3 bytes left, bytes(4) fails without moving, and every later read fails too.
  if (failed || count < 0 || end - at < count) {
    failed = true;
    return nullptr;
  }
  const char* s = at;
  at += count;
  return s;
}

void writeMessage(BackendConn* conn, char type, const void* body, int32_t length) {
  writeBytes(&type, 1, conn);
  writeInteger(length + lengthWordSize, 4, conn);
  writeBytes(body, length, conn);
}

}  // namespace plugin::proto3
