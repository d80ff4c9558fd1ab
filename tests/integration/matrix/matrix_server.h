// One PostgreSQL release of the version matrix, started for a test program with pggate in front.
//
//   pgmatrix::MatrixServer server;
//   std::string error;
//   ASSERT_TRUE(server.start(19, "/path/to/pggate", error)) << error;  // no server: a failure
//   const pgtest::DevDbEnv& env = server.env();
//   // env.gatewayHost:env.gatewayPort is pggate (protocol 1.0), env.upstreamPort the server
//   // itself on 127.0.0.1 (protocol 3.0), env.upstream a libpq string for the trusted superuser;
//   // env.pwUser/env.pwPassword log in with SCRAM, env.md5User/env.md5Password with md5.
//   // server.label() ("PostgreSQL 19.0") belongs in every failure message.
//
// The cluster is scripts/devdb.sh's (initdb as the `postgres` system user when run as root,
// free 127.0.0.1 ports, everything removed at stop) run with the server programs of that
// release: /opt/pgmatrix/<major>/bin from scripts/pgmatrix.sh, or Debian's for 15.
#pragma once

#include <string>
#include <vector>

#include "tests/integration/fixture/devdb_env.h"

namespace pgmatrix {

// The majors of the matrix, oldest first: scripts/pgmatrix.sh's and Debian's 15.
std::vector<int> matrixMajors();

// The folder of initdb, pg_ctl and postgres for a major, or "" when it is not installed.
std::string serverBinDir(int major);

class MatrixServer {
 public:
  MatrixServer() = default;
  ~MatrixServer();
  MatrixServer(const MatrixServer&) = delete;
  MatrixServer& operator=(const MatrixServer&) = delete;

  // Starts the release's server and a pggate (`gatewayBin`) in front of it, in a state
  // folder of its own under $TMPDIR. False with error set (the setup log included) when
  // anything fails.
  // `environment` goes in front of scripts/devdb.sh's command line (for example
  // "PGDEV_TLS_DIR='/path'", quoted by the caller).
  bool start(int major, const std::string& gatewayBin, std::string& error,
             const std::string& environment = "");
  // Stops both and removes every file; true when pggate reported no sanitizer findings.
  bool stop();

  const pgtest::DevDbEnv& env() const { return env_; }
  int major() const { return major_; }
  // "PostgreSQL 19.0": the server's own version string.
  const std::string& label() const { return label_; }
  // The state folder (pggate.log, env).
  const std::string& dir() const { return dir_; }

 private:
  pgtest::DevDbEnv env_;
  int major_ = 0;
  std::string label_;
  std::string dir_;
  bool running_ = false;
};

}  // namespace pgmatrix
