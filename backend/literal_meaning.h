// A connection's literal meaning at the host boundary: what the host asks for
// at connect, what the host is told when it moves, and the opening quote of
// the plugin's own literals under it.
#pragma once
#include "backend/backend_conn.h"
#include "backend/connection_settings.h"
#include "sql/string_literals.h"

namespace plugin {

// The meaning the connection key string_literals (standard or backslash)
// asks for; without it (a host that does not say) backslash, the meaning host
// programs were written in.
pgsql::StringLiterals requestedStringLiterals(const ConnectionSettings& settings);

// Tells the host the meaning the connection has now (after a connect, and
// after each text that moved it); a host without the routine is not told.
void tellStringLiterals(const BackendConn* conn);

// The opening quote of a literal the plugin writes itself, closed by a plain
// quote, its bytes escaped with the plugin's backslash escapes: "'" under the
// backslash meaning (the rewrite gives it that meaning on every path), "E'"
// under standard, so that its meaning never depends on the server's setting.
const char* ownLiteralQuote(const BackendConn* conn);

}  // namespace plugin
