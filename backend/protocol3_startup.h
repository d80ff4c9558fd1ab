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
constexpr int maxNameBytes = 63;   // the server's identifier length

// True when the host program asked for 3.0 from the start.
[[nodiscard]] bool protocol3Requested();
// True when a 1.0 startup failed with this text because the server speaks 3.0 only.
[[nodiscard]] bool refusesProtocol1(const char* message);

// Runs the exchange on a connected conn (flags set for 3.0 on success), over
// TLS when conn has it (SCRAM then binds to it as `binding`, the settings'
// channel_binding, says). False with the failure text, or the server's own, in
// message (messageSize bytes); *refusedBeforeLogin (when given) tells whether
// the server's own error came before it accepted the login, which is what
// makes sslmode try the other way.
[[nodiscard]] bool startProtocol3(BackendConn* conn, const ConnectionSettings& settings,
                                  const char* database, const char* user, const char* password,
                                  char* message, ChannelBinding binding = ChannelBinding::prefer,
                                  bool* refusedBeforeLogin = nullptr);

// The md5 password text: "md5" and the hex MD5 of (hex MD5 of password and
// user) and the 4-byte salt; 35 characters and a zero byte in out. False when
// the system's hash refused.
[[nodiscard]] bool md5PasswordText(const char* password, const char* user, const char salt[4],
                                   char out[36]);

}  // namespace plugin::proto3
