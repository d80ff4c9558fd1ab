// Ending a connection: the host socket closed and given back, the record freed.
#pragma once
#include "backend/backend_conn.h"

namespace plugin {

// socketClose and ZOLTUnlockObject on the socket, then frees the record and
// the input chunk it may still hold. None is accepted and ignored.
void closeBackendConn(BackendConn* conn);

}  // namespace plugin
