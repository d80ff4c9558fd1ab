// What the benchmark programs that talk to the private cluster share: its
// settings from the environment, a failure that ends the program, and
// statements that must succeed.
#pragma once
#include <libpq-fe.h>

#include <string>

namespace bench {

// The export line `name` of scripts/devdb.sh start; exits with status 2 when
// it is not set.
std::string requireEnv(const char* name);
// Prints "<program>: <what>" to standard error and exits with status 1.
[[noreturn]] void die(const std::string& what);
// Runs one statement on conn; dies with the server's error when it fails.
void runSql(PGconn* conn, const std::string& sql);

}  // namespace bench
