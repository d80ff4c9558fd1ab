// Resolving the TLS keys of a connection, with libpq's defaults and texts.
#include "backend/tls_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace plugin {

namespace {

// Turns the TLS keys a lookup function answers into one TlsSettings, or into an error text and
// false. The name tables map exact spellings to enum or version values, and resolveTlsSettings
// takes the keys in an order that matters: sslmode comes first, because the root certificate and
// direct-TLS checks compare against it. Default files are looked for in the user's settings
// folder. A refusal returns at once, so *out may then be partly filled and must not be used.
struct NamedMode {
  const char* name;
  SslMode mode;
};
const NamedMode sslModes[] = {
    {"disable", SslMode::disable},    {"allow", SslMode::allow},
    {"prefer", SslMode::prefer},      {"require", SslMode::require},
    {"verify-ca", SslMode::verifyCa}, {"verify-full", SslMode::verifyFull},
};

struct NamedBinding {
  const char* name;
  ChannelBinding binding;
};
const NamedBinding bindings[] = {
    {"disable", ChannelBinding::disable},
    {"prefer", ChannelBinding::prefer},
    {"require", ChannelBinding::require},
};

struct NamedVersion {
  const char* name;
  int version;
};
const NamedVersion versions[] = {
    {"TLSv1", platform::tlsVersion10},
    {"TLSv1.1", platform::tlsVersion11},
    {"TLSv1.2", platform::tlsVersion12},
    {"TLSv1.3", platform::tlsVersion13},
};

const char systemRoots[] = "system";

// The result is always false, so a caller can set the text and leave in one return statement.
bool refuse(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// The folder of the default files: ~/.postgresql (%APPDATA%\postgresql on
// Windows); "" when there is no home.
std::string settingsFolder() {
#if defined(_WIN32)
  // The result ends in a separator, so callers append a bare file name; an unset or empty APPDATA
  // gives "".
  const char* appData = std::getenv("APPDATA");
  return appData != nullptr && *appData ? std::string(appData) + "\\postgresql\\" : std::string();
#else
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, and the effective user's passwd entry then supplies the folder.
  // A home of /home/a gives "/home/a/.postgresql/".
  if (home == nullptr || *home == 0) {
    const passwd* entry = ::getpwuid(::geteuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  return home != nullptr && *home ? std::string(home) + "/.postgresql/" : std::string();
#endif
}

// False only when the file is not there; a file that cannot be read counts as
// present, so its reader reports why.
bool filePresent(const std::string& path) {
  // An empty path stands for "no file" throughout: no home folder and a cleared certificate path
  // both arrive here as "".
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) {
    std::fclose(f);
    return true;
  }
  // A missing file gives ENOENT, and a path through something that is not a folder gives ENOTDIR.
  // Other errors, such as EACCES for a forbidden file, answer true.
  return errno != ENOENT && errno != ENOTDIR;
}

// A key that was not given succeeds and leaves *out untouched, so the default set by the caller's
// options stays. The match is case-sensitive: "tlsv1.2" is refused.
bool readVersion(const std::string* value, const char* key, int* out, std::string* error) {
  if (value == nullptr) return true;
  for (const NamedVersion& v : versions) {
    if (*value == v.name) {
      *out = v.version;
      return true;
    }
  }
  return refuse(error, std::string("invalid ") + key + " value: \"" + *value + "\"");
}

}  // namespace

bool resolveTlsSettings(const SettingLookup& find, TlsSettings* out, std::string* error) {
  *out = TlsSettings{};
  // The pointer is kept for the whole function: null means the mode is a default and not the
  // user's choice, which matters for sslrootcert=system and for the error texts.
  const std::string* mode = find("sslmode");
  if (mode != nullptr) {
    bool known = false;
    for (const NamedMode& m : sslModes) {
      if (*mode == m.name) {
        out->mode = m.mode;
        known = true;
      }
    }
    if (!known) return refuse(error, "invalid sslmode value: \"" + *mode + "\"");
  }
  if (const std::string* binding = find("channel_binding")) {
    bool known = false;
    for (const NamedBinding& b : bindings) {
      if (*binding == b.name) {
        out->channelBinding = b.binding;
        known = true;
      }
    }
    if (!known) return refuse(error, "invalid channel_binding value: \"" + *binding + "\"");
  }
  // Only the exact text "0" turns the server name off; any other value leaves it on.
  if (const std::string* sni = find("sslsni")) out->sendServerName = *sni != "0";
  if (const std::string* negotiation = find("sslnegotiation")) {
    if (*negotiation != "postgres" && *negotiation != "direct")
      return refuse(error, "invalid sslnegotiation value: \"" + *negotiation + "\"");
    out->direct = *negotiation == "direct";
  }
  // The application protocol name servers from 17 on look for; a direct
  // handshake without it is refused there.
  out->options.alpn = "postgresql";
  platform::TlsOptions& o = out->options;
  if (!readVersion(find("ssl_min_protocol_version"), "ssl_min_protocol_version", &o.minVersion,
                   error) ||
      !readVersion(find("ssl_max_protocol_version"), "ssl_max_protocol_version", &o.maxVersion,
                   error))
    return false;
  // A maximum of 0 skips this check, so a minimum given alone is not compared with anything. The
  // comparison relies on the version constants rising with the protocol version.
  if (o.maxVersion != 0 && o.minVersion > o.maxVersion)
    return refuse(error, "invalid SSL protocol version range");

  const std::string folder = settingsFolder();
  const std::string* root = find("sslrootcert");
  if (root != nullptr && *root == systemRoots) {
    // The system's store trusts every public authority: only the host-name
    // check makes it mean anything, so nothing weaker is allowed beside it.
    if (mode == nullptr) out->mode = SslMode::verifyFull;
    // Reading *mode below is sound: a null mode was just raised to verifyFull, so this branch is
    // reached only when sslmode was given.
    if (out->mode != SslMode::verifyFull)
      return refuse(error, "weak sslmode \"" + *mode +
                               "\" may not be used with sslrootcert=system (use \"verify-full\")");
    o.systemRoots = true;
    o.verifyChain = true;
  } else {
    // A given sslrootcert replaces the default path, even when its file is absent. Without either
    // a key or a home folder the path is "" and counts as absent.
    std::string file = root != nullptr ? *root : folder.empty() ? "" : folder + "root.crt";
    if (filePresent(file)) {
      // A root certificate at hand is checked in every mode, as libpq does.
      o.rootCertFile = file;
      // With sslmode=require and a root.crt present, the chain is therefore verified too. Without
      // the file, modes below verify-ca go on and this flag is not set here.
      o.verifyChain = true;
    } else if (out->mode >= SslMode::verifyCa) {
      if (file.empty())
        return refuse(error,
                      "could not get home directory to locate root certificate file\n"
                      "Either provide the file, use the system's trusted roots with "
                      "sslrootcert=system, or change sslmode to disable server certificate "
                      "verification.");
      return refuse(error, "root certificate file \"" + file +
                               "\" does not exist\nEither provide the file, use the system's "
                               "trusted roots with sslrootcert=system, or change sslmode to "
                               "disable server certificate verification.");
    }
  }
  // Revocation lists are looked up only when the chain is to be verified.
  if (o.verifyChain) {
    const std::string* crl = find("sslcrl");
    const std::string* crlDir = find("sslcrldir");
    // Giving either key switches the default root.crl off. A named list or folder that is not
    // there is left out without an error.
    if (crl == nullptr && crlDir == nullptr) {
      if (!folder.empty() && filePresent(folder + "root.crl")) o.crlFile = folder + "root.crl";
    } else {
      if (crl != nullptr && filePresent(*crl)) o.crlFile = *crl;
      if (crlDir != nullptr && filePresent(*crlDir)) o.crlDir = *crlDir;
    }
  }

  // Direct TLS has no answer to go on in plaintext with.
  if (out->direct && out->mode < SslMode::require)
    return refuse(error, "weak sslmode \"" + (mode != nullptr ? *mode : std::string("prefer")) +
                             "\" may not be used with sslnegotiation=direct (use \"require\", "
                             "\"verify-ca\", or \"verify-full\")");
  // "allow" matches none of the assigning branches and keeps the default from the reset at the
  // top.
  if (const std::string* certMode = find("sslcertmode")) {
    if (*certMode == "disable") out->certificateMode = CertificateMode::disable;
    else if (*certMode == "require") out->certificateMode = CertificateMode::require;
    else if (*certMode != "allow")
      return refuse(error, "invalid sslcertmode value: \"" + *certMode + "\"");
  }
  const std::string* cert = find("sslcert");
  std::string certFile = cert != nullptr ? *cert : folder.empty() ? "" : folder + "postgresql.crt";
  // Clearing the path makes the presence test below fail, so the key file is not demanded either,
  // even when sslcert names a real file.
  if (out->certificateMode == CertificateMode::disable) certFile.clear();  // never sent
  if (filePresent(certFile)) {
    // Without its certificate a key is never read; with it, the key must be there.
    const std::string* key = find("sslkey");
    std::string keyFile = key != nullptr ? *key : folder.empty() ? "" : folder + "postgresql.key";
    // An absent certificate file means none is sent, without an error, but a certificate with an
    // absent key is refused here rather than during the handshake.
    if (!filePresent(keyFile))
      return refuse(error, "certificate present, but not private key file \"" + keyFile + "\"");
    // Certificate and key paths are set only as a pair, and the password is passed on only along
    // with them.
    o.certFile = certFile;
    o.keyFile = keyFile;
    if (const std::string* password = find("sslpassword")) o.keyPassword = *password;
  }
  return true;
}

}  // namespace plugin
