// Buffered protocol output and byte-wise input over the host socket.
// Reads answer 0 for success and 1 for failure (readByte a byte or -1); a
// failed read leaves the connection's input as far as it got. Writes cannot
// fail here: a broken socket shows at the next read.
#pragma once
#include <cstdint>
#include <string>
#include "backend/backend_conn.h"

namespace plugin {

// The host's clock in seconds, for the connect and read time limits.
double nowSeconds();
// Seconds from start (a nowSeconds value) to now, across a wrap of the tick counter.
double secondsSince(double start);
// Empties the connection's buffers and state; writes nothing past the record.
void resetBackendConn(BackendConn* conn);
// Appends count bytes to the output buffer (none for count <= 0), flushing it
// first when they do not fit; bytes larger than the whole buffer go straight out.
void writeBytes(const void* bytes, int32_t count, BackendConn* conn);
// Appends text and its zero byte.
void writeString(const char* text, BackendConn* conn);
// Appends value as a 4-byte big-endian word; 1 (and nothing written) for any
// other size. Callers pass 4 only, so the answer is for tests.
int writeInteger(int32_t value, int size, BackendConn* conn);
// Hands the buffered output to the socket.
void flushOutput(BackendConn* conn);
// Writes a packet (a length word counting itself, then the body) and flushes.
[[nodiscard]] int sendPacket(BackendConn* conn, const void* body, int32_t length);
// The next input byte (0..255), or -1 once the connection failed or closed.
[[nodiscard]] int readByte(BackendConn* conn);
// Reads exactly count bytes into buffer (writes no more than count); 1 when
// the connection failed first, with the bytes that came already written.
[[nodiscard]] int readBytes(void* buffer, int32_t count, BackendConn* conn);
// Reads a zero-terminated text, keeping its first capacity - 1 bytes and a
// zero after them (never writing past buffer[capacity - 1]); the rest is read
// and dropped. 1 when the connection failed before the zero byte. A text
// longer than maxTextBytes fails it: textTooLong is set and the socket closed.
int readString(char* buffer, int32_t capacity, BackendConn* conn);
// readString keeping the whole text, appended to out (its zero byte not).
[[nodiscard]] int readWholeString(std::string& out, BackendConn* conn);
// The failure text for a connection given up over a text past maxTextBytes.
extern const char textTooLongText[];
// Gives a stream up whose next message cannot be found, or that would hold
// the caller for good: every later read fails, and the socket is closed so
// the server no longer sends to us.
void giveUpConnection(BackendConn* conn);
// Reads a 2- or 4-byte big-endian integer (2 sign-extended) into *out, which is
// left alone on failure; 1 for another size or a failed connection.
[[nodiscard]] int readInteger(int32_t* out, int size, BackendConn* conn);

}  // namespace plugin
