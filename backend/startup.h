// Opening a connection: the Connect method, connectDB, and the password packet.
#pragma once
#include <cstdint>
#include "backend/backend_conn.h"
#include "binding/host_records.h"

namespace plugin {

bool ZOLT_CALL Connect(HostObject instance);
// Connects and wraps the connection in a database object run by `engine`;
// null when either fails (connectDB reports no text).
HostObject connectDB(HostString* host, int32_t port, HostString* database, HostString* user,
                     HostString* password, EngineDefinition* engine);
[[nodiscard]] int fe_sendauth(BackendConn* conn, const char* password, int32_t requestCode);

}  // namespace plugin
