// What a connection asks of TLS and channel binding, in libpq's key names and
// with libpq's defaults: sslmode, sslnegotiation, sslrootcert, sslcert, sslcertmode, sslkey,
// sslpassword, sslcrl, sslcrldir, sslsni, ssl_min_protocol_version,
// ssl_max_protocol_version and channel_binding. Resolving the keys also settles the file defaults
// under
// ~/.postgresql and which checks the handshake makes.
#pragma once
#include <functional>
#include <string>

#include "platform/tls_client.h"

namespace plugin {

enum class SslMode { disable, allow, prefer, require, verifyCa, verifyFull };
enum class ChannelBinding { disable, prefer, require };
enum class CertificateMode { disable, allow, require };

struct TlsSettings {
  SslMode mode = SslMode::prefer;
  ChannelBinding channelBinding = ChannelBinding::prefer;
  bool sendServerName = true;  // sslsni
  bool direct = false;         // sslnegotiation=direct: TLS from the first byte, no SSLRequest
  CertificateMode certificateMode = CertificateMode::allow;  // sslcertmode
  // The session's options, less the server name, which comes from the host
  // name at connect time (sslsni, and never for an IP address).
  platform::TlsOptions options;
};

// A key's value, or null when the connection does not give it.
using SettingLookup = std::function<const std::string*(const char* key)>;

// Reads the keys into *out. False with libpq's text in *error for a value it
// refuses (an unknown sslmode, sslrootcert=system with a weaker sslmode, a
// verify mode without a root certificate file, a certificate without its key).
[[nodiscard]] bool resolveTlsSettings(const SettingLookup& find, TlsSettings* out,
                                      std::string* error);

// True when the mode never lets the connection go on in plaintext.
inline bool requiresTls(SslMode mode) { return mode >= SslMode::require; }

}  // namespace plugin
