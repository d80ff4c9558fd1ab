// What the benchmark programs that talk to the private cluster share: its
// settings from the environment, a failure that ends the program, and
// statements that must succeed, and a gateway of a benchmark's own.
#pragma once
#include <libpq-fe.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// The export line `name` of scripts/devdb.sh start; exits with status 2 when
// it is not set.
std::string requireEnv(const char* name);
// Prints "<program>: <what>" to standard error and exits with status 1.
[[noreturn]] void die(const std::string& what);
// Runs one statement on conn; dies with the server's error when it fails.
void runSql(PGconn* conn, const std::string& sql);

// A pggate (PGGATE_BIN) of the benchmark's own: --listen 127.0.0.1:0 and the
// given arguments. Dies when it does not start; stopped when the object goes,
// or with the benchmark when that ends first.
class OwnGateway {
 public:
  explicit OwnGateway(const std::vector<std::string>& arguments);
  ~OwnGateway();
  OwnGateway(const OwnGateway&) = delete;
  OwnGateway& operator=(const OwnGateway&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace bench
