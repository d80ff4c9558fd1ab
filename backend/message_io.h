// Buffered protocol output and byte-wise input over the host socket.
// I/O routines answer 0 for success, 1 for failure; readByte a byte or -1.
#pragma once
#include <cstdint>
#include "backend/backend_conn.h"

namespace plugin {

double nowSeconds();
void resetBackendConn(BackendConn* conn);
int writeBytes(const void* bytes, int32_t count, BackendConn* conn);
int writeString(const char* text, BackendConn* conn);
int writeInteger(int32_t value, int size, BackendConn* conn);
int flushOutput(BackendConn* conn);
int sendPacket(BackendConn* conn, const void* body, int32_t length);
int readByte(BackendConn* conn);
int readBytes(void* buffer, int32_t count, BackendConn* conn);
// Reads a zero-terminated text, keeping its first capacity - 1 bytes. A text
// longer than maxTextBytes fails it: textTooLong is set and the socket closed.
int readString(char* buffer, int32_t capacity, BackendConn* conn);
// The failure text for a connection given up over a text past maxTextBytes.
extern const char textTooLongText[];
int readInteger(int32_t* out, int size, BackendConn* conn);

}  // namespace plugin
