// What a new session is asked once it is logged in: whether it is a standby
// and read-only (for target_session_attrs), and, on the direct path, the
// session settings every value's reading depends on. The 3.0 startup sends
// only what a pooler takes; the rest is set here where the session keeps it.
#pragma once
#include <string>

#include "backend/backend_conn.h"
#include "backend/connection_settings.h"

namespace plugin {

enum class SessionAttrs { any, readWrite, readOnly, primary, standby, preferStandby };

// target_session_attrs; false with libpq's words in message for another value.
[[nodiscard]] bool parseSessionAttrs(const ConnectionSettings& settings, SessionAttrs* attrs,
                                     char* message);

struct SessionFacts {
  bool inRecovery = false;  // a standby (pg_is_in_recovery)
  bool readOnly = false;    // transaction_read_only is on
};

// One query on the logged-in conn. With settle (the direct path) it also reads
// the session settings and sets those that are wrong where the session keeps
// them: not behind a pooler (whose backend key is not the server's backend),
// which may hand each transaction another server session; there wrong values
// refuse the connection with the ALTER ROLE lines that fix them. False with
// the reason in message.
[[nodiscard]] bool checkSession(BackendConn* conn, bool settle, const char* user,
                                SessionFacts* facts, char* message);

// True when facts give what attrs asks (prefer-standby: a standby); false with
// libpq's words in message.
[[nodiscard]] bool sessionMatches(SessionAttrs attrs, const SessionFacts& facts, char* message);

// The query checkSession sends; for the tests.
std::string sessionQuery(bool settle, int32_t backendPid);

}  // namespace plugin
