// One protocol-1.0 client's link to the server: libpq's blocking calls kept
// off the event loop's workers, and the sends of a non-blocking connection.
#include "gateway/event_loop.h"
#include "gateway/gateway_log.h"
#include "gateway/session.h"

namespace pggate {

PqConn Session::connectUpstream(const char* password) {
  // A login waits on the server (and on its host names, and on each host of a
  // list in turn, with libpq's own timeouts): a helper thread does it.
  PqConn conn;
  runBlocking([&] { conn = context_.upstream.connect(database_, user_, password); });
  return conn;
}

std::string Session::readSessionSettings(PGconn* conn) {
  std::string refusal;
  runBlocking([&] { refusal = checkSessionSettings(conn); });
  return refusal;
}

void Session::sendCancel(PGcancel* cancel) noexcept {
  char message[256] = "";
  bool sent = false;
  try {
    runBlocking([&] { sent = PQcancel(cancel, message, sizeof message) != 0; });
  } catch (...) {
    sent = PQcancel(cancel, message, sizeof message) != 0;
  }
  if (!sent) {
    logVerbose("connection %llu: the cancel did not reach the server: %s",
               static_cast<unsigned long long>(id_), message);
  }
}

bool Session::flushUpstream() {
  PGconn* conn = conn_.get();
  for (;;) {
    // Below 0 the link broke: the results report it.
    if (PQflush(conn) <= 0) return true;
    const Ready r = wait(false, false, false, true, Clock::time_point::max(), true);
    if (r.has(Seen::shutdown)) {
      noteEnd("the gateway is shutting down");
      return false;
    }
    if (r.has(Seen::clientGone)) {
      noteEnd("client vanished during a query");
      return false;
    }
    // A server that answers while it is still reading the text is read, so
    // that it never waits on us while we wait on it.
    if (r.has(Seen::upstreamIn) && !PQconsumeInput(conn)) return true;
  }
}

bool Session::endCopyIn(const char* error) {
  PGconn* conn = conn_.get();
  for (;;) {
    const int r = PQputCopyEnd(conn, error);
    if (r < 0) return true;  // the link broke: the results report it
    if (r > 0) return flushUpstream();
    // Not queued: libpq's buffer is full until some of it goes out.
    const Ready ready = wait(false, false, false, true, Clock::time_point::max(), true);
    if (ready.has(Seen::shutdown) || ready.has(Seen::clientGone)) {
      noteEnd(ready.has(Seen::shutdown) ? "the gateway is shutting down"
                                        : "client vanished during a query");
      return false;
    }
    if (ready.has(Seen::upstreamIn)) PQconsumeInput(conn);
    if (PQflush(conn) < 0) return true;
  }
}

}  // namespace pggate
