// What the benchmark programs that talk to the private cluster share: its
// settings from the environment, a failure that ends the program, and
// statements that must succeed, and plugin connections.
#pragma once
#include <libpq-fe.h>

#include <string>

#include "host/pghost.h"

namespace bench {

// The export line `name` of scripts/devdb.sh start; exits with status 2 when
// it is not set.
std::string requireEnv(const char* name);
// Prints "<program>: <what>" to standard error and exits with status 1.
[[noreturn]] void die(const std::string& what);
// Runs one statement on conn; dies with the server's error when it fails.
void runSql(PGconn* conn, const std::string& sql);

// A PostgreSQLDatabase connected through the plugin to host:port as user;
// dies with the plugin's error text when it cannot be had.
pghost::Database connectPlugin(const std::string& host, int port, const std::string& database,
                               const std::string& user);

}  // namespace bench
