// TLS on a connection: the SSLRequest exchange, the handshake and the
// server's certificate checked, then every byte of the connection carried
// as TLS records over the same host socket. Once a link is on the
// connection, message_io's reads and writes go through it, so the message
// readers above see plaintext as before.
#pragma once
#include <cstdint>
#include <string>

#include "backend/backend_conn.h"
#include "backend/tls_settings.h"
#include "platform/tls_client.h"

namespace plugin {

enum class TlsOutcome {
  secured,          // the handshake is done and the certificate passed its checks
  notOffered,       // the server answered 'N': it has no TLS; the connection is still usable
  serverError,      // the server answered with an error (its text in message)
  failed,           // a cut or an answer that is not one (the text in message)
  handshakeFailed,  // the server agreed but TLS did not come up or its certificate failed
};

// Sends SSLRequest on a connected conn that has sent nothing yet and, when
// the server agrees, runs the handshake and checks the certificate (chain as
// the settings say, host name against hostName for verify-full); with
// sslnegotiation=direct the handshake comes first, without SSLRequest. On
// secured the connection carries TLS from here on.
[[nodiscard]] TlsOutcome startTls(BackendConn* conn, const TlsSettings& settings,
                                  const char* hostName, char* message);

// True when the host name is an IPv4 or IPv6 address (no SNI for those).
[[nodiscard]] bool isAddressLiteral(const char* hostName);

// libpq's host-name rule: SAN entries of the host's kind (DNS names for a
// name, addresses for an address) decide; the subject's CN only when there is
// none of that kind. A DNS name may start with "*." for exactly one label.
// False with libpq's text in *error when nothing matches.
[[nodiscard]] bool certificateMatchesHost(const platform::CertificateNames& names,
                                          const char* hostName, std::string* error);

// For the message I/O: plaintext into a new held chunk, waiting on the host
// socket as long as it takes (false once the connection failed or closed), and
// bytes sent as records (a failure marks the connection closed).
[[nodiscard]] bool tlsHoldChunk(BackendConn* conn);
void tlsSend(BackendConn* conn, const void* bytes, int32_t count);

// The tls-server-end-point hash of the server's certificate for channel
// binding; false with the reason in *error.
[[nodiscard]] bool tlsEndPointHash(BackendConn* conn, std::string* hash, std::string* error);
// Whether the server asked for the client certificate and whether one went to
// it (both false without TLS).
void tlsClientCertificate(const BackendConn* conn, bool* requested, bool* sent);
// False when the system's TLS cannot tell whether the server asked for the
// client certificate (true without TLS).
[[nodiscard]] bool tlsCertificateRequestKnown(const BackendConn* conn);
// "TLSv1.3" while TLS is up, else "".
std::string tlsProtocol(const BackendConn* conn);

// Ends TLS on the connection: close_notify sent, the link released. Nothing
// for a connection without TLS.
void endTls(BackendConn* conn);

}  // namespace plugin
