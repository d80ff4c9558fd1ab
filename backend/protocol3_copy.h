// COPY on the direct path. The data of COPY ... FROM STDIN comes from the
// host and the bytes of COPY ... TO STDOUT go to it, through two routines a
// host may offer; a host without them gets COPY refused, as before.
#pragma once
#include <cstdint>

#include "backend/backend_conn.h"
#include "backend/protocol3_messages.h"
#include "protocol/wire_codes.h"

namespace plugin::proto3 {

// True when the host takes part in COPY in that direction.
[[nodiscard]] bool hostTakesCopyIn();
[[nodiscard]] bool hostTakesCopyOut();

// Answers a CopyInResponse: the host's data as CopyData messages, then
// CopyDone, or CopyFail with the host's reason when it gives up. Flushes.
// The server's answer (CommandComplete or the error) is read by the caller.
void sendCopyData(BackendConn* conn);

// Reads the bodyLength bytes of one CopyData in steps and, while `taking`,
// hands each step to the host; `taking` turns false when the host stops.
// broken when the connection failed on the way.
[[nodiscard]] ReadStatus passCopyData(BackendConn* conn, int32_t bodyLength, bool& taking);

}  // namespace plugin::proto3
