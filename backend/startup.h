// Opening a connection: the Connect method, connectDB, and the password packet.
#pragma once
#include <cstdint>
#include "backend/backend_conn.h"
#include "plugin/host_types.h"

namespace plugin {

bool ZOLT_CALL Connect(HostObject instance);
HostObject ZOLT_CALL connectDB(HostString* host, int32_t port, HostString* database,
                               HostString* user, HostString* password);
int fe_sendauth(BackendConn* conn, const char* password, int32_t requestCode);

}  // namespace plugin
