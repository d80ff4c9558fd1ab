// Pieces the matrix tests share: the server of this run, programs run to completion, libpq.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/matrix/matrix_server.h"

namespace pgmatrix {

// The server this test program runs against: the major in $PGMATRIX_MAJOR, started once
// before the first test. Null when it could not start; startError() then says why.
const MatrixServer* currentServer();
const std::string& startError();

struct ProgramResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments`, `input` on its standard input; waits for it.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = "");

struct PqFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using PqConn = std::unique_ptr<PGconn, PqFinish>;

// libpq straight to the server as the trusted superuser, with the settings pggate pins.
PqConn connectDirect(const pgtest::DevDbEnv& env, const std::string& database = "");

// Runs SQL; the first value of the first row (nullopt for NULL or no row). An error
// comes back as "<error: text>".
std::optional<std::string> directValue(PGconn* conn, const std::string& sql);

// An argument for pgshell: the text in single quotes, each quote doubled.
std::string shellQuote(const std::string& text);

// True on the direct run ($PGMATRIX_DIRECT): pgshell goes to the server's own port.
bool directPath();

// Base of the matrix tests: fails at once when the server did not start, and gives
// every failure the server's version.
class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // pgshell --json through pggate as `user` (the superuser when empty) with -c commands.
  // `options` go before the commands (--string-literals backslash).
  ProgramResult shell(const std::vector<std::string>& commands, const std::string& user = "",
                      const std::string& input = "", const std::vector<std::string>& options = {});
  // The same with the commands read from standard input (for texts too long for argv).
  ProgramResult shellInput(const std::string& input);
  // --host and --port for pgshell: pggate, or the server itself on the direct run.
  std::vector<std::string> shellTarget() const;
  // Runs SQL directly; fails the test when it fails.
  void direct(const std::string& sql);
  std::optional<std::string> value(const std::string& sql);

  const MatrixServer* server_ = nullptr;
  const pgtest::DevDbEnv* env_ = nullptr;
  PqConn conn_;
};

}  // namespace pgmatrix
