// Input routines that take many bytes from the held chunk at once, for the row
// reader: a read that reports how far it got, and a read that drops its bytes.
#pragma once
#include <cstdint>
#include "backend/backend_conn.h"

namespace plugin {

// Reads up to count bytes into buffer; answers how many arrived before the
// connection failed (count when all did).
int32_t readAvailable(void* buffer, int32_t count, BackendConn* conn);
// Reads and drops count bytes; 1 when the connection failed before the last one.
int skipBytes(int64_t count, BackendConn* conn);

}  // namespace plugin
