// Making the session's database: a PostgreSQLDatabase object with Connect,
// the OpenPostgreSQLDatabase method, or a stored data source.
#pragma once
#include <cstdint>
#include <string>

#include "host/pghost.h"
#include "shell/options.h"
#include "shell/session.h"

namespace pgshell {

struct ConnectResult {
  pghost::Database database;  // empty handle when no connection was made
  int32_t errorCode = 0;
  std::string errorMessage;  // as the plugin (or the runtime) left it
  ConnectionInfo info;
};

// Connects as the options say, with `password` (may be empty).
ConnectResult connectDatabase(pghost::Runtime& runtime, const Options& options,
                              const std::string& password);

}  // namespace pgshell
