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
int readString(char* buffer, int32_t capacity, BackendConn* conn);
int readInteger(int32_t* out, int size, BackendConn* conn);

}  // namespace plugin
