// Ending a connection.
#include "backend/close_conn.h"

#include <cstdlib>

#include "backend/protocol3_query.h"
#include "backend/tls_link.h"
#include "binding/host_routines.h"

namespace plugin {

void closeBackendConn(BackendConn* conn) {
  if (conn == nullptr) return;
  proto3::detachRowStream3(conn);  // a walk still open reads nothing more
  endTls(conn);                    // close_notify goes out before the socket closes
  socketClose(conn->socket);
  ZOLTUnlockObject(conn->socket);
  std::free(conn->inChunk);  // bytes of a response nobody read to its end
  std::free(conn);
}

}  // namespace plugin
