// The plugin side of the server benchmarks: a database object logged in
// through a gateway, for programs that die on any failure.
#pragma once
#include <string>

#include "host/pghost.h"

namespace bench {

// A new PostgreSQLDatabase of runtime connected to host:port as user; dies
// with the plugin's error text when it cannot be made or connected.
pghost::Database connectPlugin(pghost::Runtime& runtime, const std::string& host, int port,
                               const std::string& database, const std::string& user);

}  // namespace bench
