// COPY on the 1.0 path. After a query the server answers 'G' (it wants the
// data) or 'H' (it sends them); either way the data are text lines ended by
// the line "\.\n". The host's routines are those of the 3.0 path.
#pragma once

#include "backend/backend_conn.h"

namespace plugin {

// Answers a 'G': the host's data, then the end line; or, when the host gives
// the COPY up or its data cannot be carried (a zero byte, a line "\." before
// the end), an abort line (a zero byte, the reason, a line end), on which
// pggate fails the COPY on the server. Flushes.
void sendCopyLines(BackendConn* conn);

// Reads the lines after an 'H' up to the end line and, while `taking`, hands
// them to the host in steps (the end line not); `taking` turns false when the
// host stops. False when the connection broke first.
[[nodiscard]] bool readCopyLines(BackendConn* conn, bool& taking);

}  // namespace plugin
