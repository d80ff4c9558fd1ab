// The protocol 3.0 startup exchange: the startup packet with the session
// settings the 1.0 path's values depend on, the authentication methods a
// server without TLS asks for, and the session data up to ReadyForQuery.
#pragma once
#include "backend/backend_conn.h"
#include "backend/connection_settings.h"
#include "backend/tls_settings.h"

namespace plugin::proto3 {

// Environment setting that makes Connect and OpenPostgreSQLDatabase speak 3.0
// from the start ("3"); otherwise 1.0 comes first and 3.0 follows its refusal.
constexpr char protocolSetting[] = "PGPLUGIN_PROTOCOL";
constexpr int maxNameBytes = 63;  // the server's identifier length

// True when the host program asked for 3.0 from the start.
[[nodiscard]] bool protocol3Requested();
// Runs the exchange on a connected conn (flags set for 3.0 on success), over
// TLS when conn has it (SCRAM then binds to it as the TLS settings'
// channel_binding says, and sslcertmode=require is checked at the login). The startup packet
// carries only what a pooler takes: user, database, client_encoding, DateStyle, and the
// application_name and options the settings give; the rest of the session settings are set after
// login (session_check.h). False with the failure text, or the server's own, in message
// (messageSize bytes); *answered tells whether the peer sent one well-formed 3.0 message (a peer
// that speaks 1.0 only never does); *refusedBeforeLogin (when given) whether the server's own error
// came before it accepted the login, which is what makes sslmode try the other way.
[[nodiscard]] bool startProtocol3(BackendConn* conn, const ConnectionSettings& settings,
                                  const char* database, const char* user, const char* password,
                                  char* message, bool* answered, const TlsSettings& tls,
                                  bool* refusedBeforeLogin = nullptr);

// The md5 password text: "md5" and the hex MD5 of (hex MD5 of password and
// user) and the 4-byte salt; 35 characters and a zero byte in out. False when
// the system's hash refused.
[[nodiscard]] bool md5PasswordText(const char* password, const char* user, const char salt[4],
                                   char out[36]);

}  // namespace plugin::proto3
