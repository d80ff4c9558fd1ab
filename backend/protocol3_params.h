// Statements whose values travel out of line on the 3.0 path: the host hands
// the values beside the text (socketStatementParameters) and they go as Parse,
// Bind, Describe and Execute, never into the text. The answer is read by the
// same cycle as a simple query's.
#pragma once
#include <cstddef>

#include "backend/backend_conn.h"
#include "binding/host_records.h"

namespace plugin::proto3 {

// Tells the host whether this connection carries values out of line (the 3.0
// path does, the 1.0 path does not); a host without the routine is not told.
void tellParametersOutOfLine(const BackendConn* conn);

// The out-of-line form the host has for `text` (the text it gave, before any
// rewrite); false when it has none and the text goes as a simple query.
[[nodiscard]] bool hostStatement(BackendConn* conn, const char* text, StatementParameters* out);

// Why `statement` cannot be sent as it is ("" when it can): a message past the
// protocol's length, or a count past its 16-bit field.
[[nodiscard]] const char* statementRefusal(const StatementParameters& statement, size_t textLength);

// Queues and flushes the messages of `statement`, with `text` (length bytes,
// the text after the literal rewrite) as the statement parsed, and a Sync.
void sendStatement(BackendConn* conn, const StatementParameters& statement, const char* text,
                   size_t length);

}  // namespace plugin::proto3
