// Connection keys beyond host, port, database, user and password (sslmode,
// sslrootcert, sslcert, sslkey, sslcrl, sslsni, ssl_min_protocol_version,
// channel_binding, connect_timeout, target_session_attrs, application_name,
// options, passfile, ...), as the host runtime settled them from its
// connection string, URI, service file and PG* environment.
//
// How to read a key. A connect reads the host's list once, at its start
// (startup.cpp does it for Connect and connectDB, and refuses to go on when
// the list cannot be read), and hands it down the startup routines as
// `const ConnectionSettings& settings`; then:
//   std::string mode = settings.value("sslmode", "prefer");   // default when unset
//   if (const std::string* cert = settings.find("sslcert")) ...  // null when unset
// Keys are libpq's names, lower case; a value is never empty (the host leaves
// an empty key out). A host without the ZOLTGetDBSettings routine gives an
// empty list: every key reads as unset and the connect behaves as it always did.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "binding/host_types.h"

namespace plugin {

struct ConnectionSettings {
  std::vector<std::pair<std::string, std::string>> keys;  // in the host's order
  // True when the host has the routine and answered: it then reads libpq's
  // conventions (a host list, socket folders), which a host without it may not.
  bool offered = false;

  // The value of `key`, or null when the host gave none.
  [[nodiscard]] const std::string* find(const char* key) const;
  // The value of `key`, or `fallback` when the host gave none.
  [[nodiscard]] std::string value(const char* key, const char* fallback = "") const;
};

// The settings of `database` (the Connect method's instance), or of the connect
// the host is running when it is null (OpenPostgreSQLDatabase, a data source's
// opener): ZOLTGetDBSettings' "key\0value\0..." list into *out. An empty list
// when the host has no such routine or answers none; false when memory ran out
// (a connect must then fail: a lost sslmode would mean plaintext).
[[nodiscard]] bool readConnectionSettings(HostObject database, ConnectionSettings* out) noexcept;

// Parses "key\0value\0key\0value\0" (`length` bytes); a pair cut short or a
// key without a name is dropped. For readConnectionSettings and its tests.
void parseSettingsList(const char* bytes, int32_t length, ConnectionSettings* out);

}  // namespace plugin
