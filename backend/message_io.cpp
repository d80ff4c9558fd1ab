// Buffered protocol output and chunked input over the host socket.
#include "backend/message_io.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/backend_hooks.h"
#include "backend/big_endian.h"
#include "backend/bulk_input.h"
#include "backend/tls_link.h"
#include "binding/host_routines.h"
#include "binding/host_string.h"

namespace plugin {

namespace {

// A large block goes to the host in slices of this size, so it is never
// copied whole into a host string beside the caller's own copy.
constexpr int32_t hostWriteSlice = 1 << 20;

// Hands a block to the host socket, a slice per write.
void sendToHost(const void* bytes, int32_t count, BackendConn* conn) {
  if (conn->tls != nullptr) return tlsSend(conn, bytes, count);
  const char* from = static_cast<const char*>(bytes);
  while (count > 0) {
    int32_t n = count < hostWriteSlice ? count : hostWriteSlice;
    HostString* s = ZOLTBuildString(from, n);
    SocketWrite(conn->socket, s);
    ZOLTUnlockString(s);
    from += n;
    count -= n;
  }
}

// Makes sure a chunk with at least one unread byte is held, waiting for the
// host as long as it takes. False once the connection is known to be broken.
bool holdChunk(BackendConn* conn) {
  if (conn->closed) return false;
  if (conn->inChunk != nullptr) return true;
  if (conn->tls != nullptr) return tlsHoldChunk(conn);
  // The wait comes before the read: it ends at once when input is there (and
  // takes it), so no read is made that finds nothing, as one right after a
  // request would about half the time. An empty string is treated as no data,
  // so a held chunk always has a byte.
  HostString* s = nullptr;
  while (s == nullptr || stringLength(s) <= 0) {
    if (s != nullptr) ZOLTUnlockString(s);
    s = nullptr;
    socketPoll(conn->socket);
    int32_t events = socketGetEvents(conn->socket, 0);
    if (events & socketBroken) {
      conn->closed = 1;
      return false;
    }
    if (conn->loginLimit > 0 && secondsSince(conn->loginStart) >= conn->loginLimit) {
      conn->closed = 1;
      conn->timedOut = 1;
      return false;
    }
    if (events & socketDataWaiting) s = pluginSocketReadAll(conn->socket);
  }
  int32_t size = stringLength(s);
  char* chunk = static_cast<char*>(backendAlloc(static_cast<size_t>(size)));
  if (chunk != nullptr) std::memcpy(chunk, StringGetCString(s), static_cast<size_t>(size));
  ZOLTUnlockString(s);
  if (chunk == nullptr) {
    // The host has handed these bytes over once and for all: without them the
    // stream cannot be followed, so the connection counts as broken.
    conn->closed = 1;
    return false;
  }
  conn->inChunk = chunk;
  conn->inSize = size;
  conn->inPos = 0;
  return true;
}

}  // namespace

const char textTooLongText[] =
    "The server sent a message text or name longer than 1 MiB; the connection was closed";

void releaseHeld(BackendConn* conn) {
  std::free(conn->inChunk);
  conn->inChunk = nullptr;
  conn->inSize = 0;
  conn->inPos = 0;
}

double nowSeconds() { return static_cast<double>(backendTicks()) / 1000.0; }

double secondsSince(double start) {
  constexpr double tickWrapSeconds = 4294967.296;  // the millisecond counter wraps at 2^32
  double elapsed = nowSeconds() - start;
  if (elapsed < 0) elapsed += tickWrapSeconds;
  return elapsed;
}

void resetBackendConn(BackendConn* conn) {
  conn->outCount = 0;
  conn->closed = 0;
  conn->textTooLong = 0;
  conn->inChunk = nullptr;
  conn->inSize = 0;
  conn->inPos = 0;
  conn->protocol3 = 0;
  conn->backendPid = 0;
  conn->backendSecret = 0;
  conn->serverVersion = 0;
  conn->unsafeEncoding = 0;
  conn->fieldsAhead = 0;
  conn->loginStart = 0;
  conn->loginLimit = 0;
  conn->timedOut = 0;
  conn->literals = pgsql::LiteralMeaning{};
  conn->tls = nullptr;
  conn->rowStream = nullptr;
  conn->message[0] = 0;  // no text yet: a reader of it before any failure finds it empty
}

void writeBytes(const void* bytes, int32_t count, BackendConn* conn) {
  if (count <= 0) return;
  if (conn->outCount + count > outBufferSize) flushOutput(conn);
  if (conn->outCount + count > outBufferSize) {
    sendToHost(bytes, count, conn);  // larger than the whole buffer
  } else {
    std::memcpy(conn->outBuffer + conn->outCount, bytes, static_cast<size_t>(count));
    conn->outCount += count;
  }
}

void writeString(const char* text, BackendConn* conn) {
  writeBytes(text, static_cast<int32_t>(std::strlen(text)) + 1, conn);
}

int writeInteger(int32_t value, int size, BackendConn* conn) {
  if (size != 4) return 1;
  unsigned char bytes[4];
  putBigEndian32(bytes, value);
  writeBytes(bytes, 4, conn);
  return 0;
}

void flushOutput(BackendConn* conn) {
  if (conn->outCount > 0) {
    sendToHost(conn->outBuffer, conn->outCount, conn);
    conn->outCount = 0;
  }
}

int sendPacket(BackendConn* conn, const void* body, int32_t length) {
  if (writeInteger(length + 4, 4, conn) != 0) return 1;
  writeBytes(body, length, conn);
  flushOutput(conn);
  return 0;
}

int readByte(BackendConn* conn) {
  if (!holdChunk(conn)) return -1;
  unsigned char byte = static_cast<unsigned char>(conn->inChunk[conn->inPos]);
  consumeHeld(conn, 1);
  return byte;
}

int32_t readAvailable(void* buffer, int32_t count, BackendConn* conn) {
  char* out = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count && holdChunk(conn)) {
    int32_t n = conn->inSize - conn->inPos;
    if (n > count - done) n = count - done;
    std::memcpy(out + done, conn->inChunk + conn->inPos, static_cast<size_t>(n));
    done += n;
    consumeHeld(conn, n);
  }
  return done;
}

int skipBytes(int64_t count, BackendConn* conn) {
  while (count > 0) {
    if (!holdChunk(conn)) return 1;
    int64_t n = conn->inSize - conn->inPos;
    if (n > count) n = count;
    count -= n;
    consumeHeld(conn, static_cast<int32_t>(n));
  }
  return 0;
}

int readBytes(void* buffer, int32_t count, BackendConn* conn) {
  if (count <= 0) return 0;
  return readAvailable(buffer, count, conn) == count ? 0 : 1;
}

namespace {
// A never-ending text would hold the caller for good: the stream is given up,
// and the server no longer sends to us.
void giveUpLongText(BackendConn* conn) {
  conn->textTooLong = 1;
  giveUpConnection(conn);
}
}  // namespace

int readWholeString(std::string& out, BackendConn* conn) {
  size_t start = out.size();
  while (holdChunk(conn)) {
    const char* from = conn->inChunk + conn->inPos;
    int32_t available = conn->inSize - conn->inPos;
    const void* zero = std::memchr(from, 0, static_cast<size_t>(available));
    int32_t textBytes =
        zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - from) : available;
    out.append(from, static_cast<size_t>(textBytes));
    consumeHeld(conn, zero != nullptr ? textBytes + 1 : textBytes);
    if (zero != nullptr) return 0;
    if (out.size() - start > static_cast<size_t>(maxTextBytes)) {
      giveUpLongText(conn);
      break;
    }
  }
  return 1;
}

int readString(char* buffer, int32_t capacity, BackendConn* conn) {
  int32_t stored = 0;
  int32_t seen = 0;  // bytes of the text so far, kept or not
  int result = 1;
  while (holdChunk(conn)) {
    const char* from = conn->inChunk + conn->inPos;
    int32_t available = conn->inSize - conn->inPos;
    const void* zero = std::memchr(from, 0, static_cast<size_t>(available));
    int32_t textBytes =
        zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - from) : available;
    // Only the first capacity - 1 bytes are kept; the rest is read and dropped.
    int32_t keep = capacity - 1 - stored;
    if (keep > textBytes) keep = textBytes;
    if (keep > 0) {
      std::memcpy(buffer + stored, from, static_cast<size_t>(keep));
      stored += keep;
    }
    consumeHeld(conn, zero != nullptr ? textBytes + 1 : textBytes);
    if (zero != nullptr) {
      result = 0;
      break;
    }
    seen += textBytes;
    if (seen > maxTextBytes) {
      giveUpLongText(conn);
      break;
    }
  }
  if (capacity > 0) buffer[stored] = 0;
  return result;
}

void giveUpConnection(BackendConn* conn) {
  conn->closed = 1;
  releaseHeld(conn);
  socketClose(conn->socket);
}

int readInteger(int32_t* out, int size, BackendConn* conn) {
  if (size != 2 && size != 4) return 1;
  unsigned char bytes[4];
  if (readBytes(bytes, size, conn) != 0) return 1;
  *out = size == 2 ? bigEndian16(bytes) : bigEndian32(bytes);
  return 0;
}

}  // namespace plugin
