// BackendConn: one server connection over a host socket, with its buffered
// output and the input chunk last received.
#pragma once
#include <cstdint>
#include "backend/db_database.h"
#include "binding/host_types.h"
#include "sql/string_literals.h"

namespace plugin {

struct TlsLink;  // backend/tls_link.h
namespace proto3 {
struct RowStream3;  // backend/protocol3_query.h
}

constexpr int outBufferSize = 8192;
// No text or name the server sends (error, notice, field name, tag) runs
// longer than this: past it the connection is given up and closed.
constexpr int32_t maxTextBytes = 1 << 20;
// Bound on every message but a row (a 3.0 message, a 1.0 row description):
// larger is taken for a broken stream, not allocated.
constexpr int32_t maxMessageLength = 1 << 20;
// Bound on a row (a 3.0 DataRow, or the values of a 1.0 row together). A
// server builds no message past 1 GiB (its own allocation limit), so every
// row it can send fits, a 100 MB text or a 500 MB bytea in hex among them;
// a longer one is a broken or hostile stream, refused before its bytes are
// read, and the connection is given up. Below it, a row's memory grows with
// the bytes that came (large values are read in steps), never with the
// length announced.
constexpr int64_t maxRowBytes = int64_t(1) << 30;

struct BackendConn {
  HostObject socket;          // the plugin's reference to the host socket
  char message[messageSize];  // last error or notice text, or the client's own failure text
  char outBuffer[outBufferSize];
  int32_t outCount;     // bytes waiting in outBuffer
  uint8_t closed;       // 1 once the host reported the connection broken
  uint8_t textTooLong;  // 1 once a text or name passed maxTextBytes (closed too)
  char salt[2];         // salt of a crypt password request
  char* inChunk;        // owned copy of the bytes last taken from the host, or none
  int32_t inSize;
  int32_t inPos;
  // Beyond the record of the 1.0 path: the protocol 3.0 connection's state.
  uint8_t protocol3;   // 1: the connection speaks protocol 3.0
  int32_t backendPid;  // the server's BackendKeyData, kept for a cancel request
  int32_t backendSecret;
  int32_t serverVersion;   // from server_version: 150004 for 15.4; 0 when unknown
  uint8_t unsafeEncoding;  // 1 once the server reported a client-only client_encoding
  // On the 1.0 path, pggate's fields of the next error or notice were handed
  // to the host already (msgDiagnosticFields), so its text is not handed again.
  uint8_t fieldsAhead;
  // A login with a time limit (connect_timeout): a read still waiting once
  // loginLimit seconds have passed since loginStart gives up, and the
  // connection counts as broken (timedOut set). A limit of 0 waits as long as it takes.
  double loginStart;
  double loginLimit;
  uint8_t timedOut;
  // What plain literals of this connection's texts mean now; on the 3.0 path
  // also how the session's own word moves it (pggate tells the 1.0 path).
  pgsql::LiteralMeaning literals;
  TlsLink* tls;  // TLS on this connection (the socket carries records), or none
  // The walk over a response's rows still open on the connection, or none:
  // the next text ends it first.
  proto3::RowStream3* rowStream;
};

}  // namespace plugin
