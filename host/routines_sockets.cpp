// Host routines for sockets.
#include <cstring>

#include "host/abi_string.h"
#include "host/routines.h"
#include "host/runtime_state.h"
#include "host/tcp_socket.h"

namespace pghost {
namespace routines {

namespace {
TcpSocket* socketAt(Object socket) {
  TcpSocket* live = liveAs<TcpSocket>(socket);
  if (live != nullptr) {
    RuntimeState& state = runtimeState();
    live->setReadTimeout(state.settings.readTimeout);
    // Outside a connect the default time point lifts the login limit again.
    live->setDeadline(state.loginDeadline);
  }
  return live;
}

// Records that the login limit ended a connect, or the read timeout a
// connection, for Runtime::loginTimedOut and readTimedOut.
void noteDeadline(const TcpSocket* s) {
  if (s->deadlinePassed()) runtimeState().loginTimedOut = true;
  if (s->readTimedOut()) runtimeState().readTimedOut = true;
}
}  // namespace

Object PGHOST_CALL PluginNewInstance(const char* className) {
  if (className == nullptr || std::strcmp(className, "socket") != 0) return nullptr;
  return socketAt(TcpSocket::make());
}

void PGHOST_CALL socketDirectConnect(Object socket, HostString* host, int32_t port) {
  if (TcpSocket* s = socketAt(socket)) s->connect(stringText(host), port);
}

int32_t PGHOST_CALL socketGetEvents(Object socket, int32_t /*unused*/) {
  TcpSocket* s = socketAt(socket);
  if (s == nullptr) return TcpSocket::eventBroken;
  int32_t events = s->events();
  noteDeadline(s);
  return events;
}

void PGHOST_CALL socketPoll(Object socket) {
  if (TcpSocket* s = socketAt(socket)) {
    s->poll();
    noteDeadline(s);
  }
}

HostString* PGHOST_CALL pluginSocketReadAll(Object socket) {
  TcpSocket* s = socketAt(socket);
  std::string bytes;
  if (s == nullptr || !s->takeInput(&bytes)) return nullptr;
  return buildString(bytes);
}

void PGHOST_CALL SocketWrite(Object socket, HostString* data) {
  TcpSocket* s = socketAt(socket);
  if (s != nullptr && data != nullptr)
    s->write(stringText(data), static_cast<size_t>(stringLength(data)));
}

void PGHOST_CALL socketClose(Object socket) {
  if (TcpSocket* s = socketAt(socket)) s->close();
}

// Called by the plugin once a protocol 3.0 login has the server's
// BackendKeyData: Runtime::cancelRunningRequest then sends the server's own
// cancel request for this socket (host/request_cancel.h) in place of the
// urgent byte only pggate understands.
void PGHOST_CALL socketSetCancelKey(Object socket, int32_t processId, int32_t secretKey) {
  if (TcpSocket* s = socketAt(socket)) s->setCancelKey(processId, secretKey);
}

}  // namespace routines
}  // namespace pghost
