// Running the built pgshell against the test server: as a plain subprocess
// with files for its streams, or under a pseudo-terminal driven key by key.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/integration/fixture/devdb_env.h"

namespace shelltest {

struct ShellResult {
  int status = -1;   // exit status, or -1 when pgshell did not exit normally
  std::string out;
  std::string err;
};

// A variable for the child: "NAME=value" sets it, "NAME" alone removes it.
using EnvChange = std::string;

// Runs pgshell with `arguments`, `input` as its standard input, and the
// environment changed as told. Waits for it to end.
ShellResult runShell(const std::vector<std::string>& arguments, const std::string& input = "",
                     const std::vector<EnvChange>& env = {});

// The same for any program (psql, to compare with).
ShellResult runProgram(std::string program, const std::vector<std::string>& arguments,
                       const std::string& input = "", const std::vector<EnvChange>& env = {});

// A folder of the test's own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Loads the fixture facts (no server: every test fails) and offers the
// connection options for the trusted superuser.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // --host, --port, --dbname, --user for the superuser through pggate, then `more`.
  std::vector<std::string> connectArgs(std::vector<std::string> more = {}) const;
  // A table name no other test (nor another run at the same time) uses.
  std::string tableName(const std::string& stem) const;
  // Runs SQL through pgshell as setup; fails the test when it fails.
  void setup(const std::vector<std::string>& commands);
  // The one line pgshell prints for `sql` (-At), or "" when it failed.
  std::string valueOf(const std::string& sql);
  // Waits (60 s at most) until another session runs a statement whose text
  // holds `marker`; false when none did.
  bool waitForStatement(const std::string& marker);

  pgtest::DevDbEnv env_;
};

// pgshell in the background: standard input from a pipe the test keeps open
// (a script on standard input then waits for more), output to files, so the
// test can signal it while it runs.
class ShellProcess {
 public:
  ShellProcess() = default;
  ~ShellProcess();
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  // Starts pgshell with `arguments` and writes `input` (a few kB at most) to its standard input.
  bool start(const std::vector<std::string>& arguments, const std::string& input = "",
             const std::vector<EnvChange>& env = {});
  void signal(int number);
  // Closes standard input, waits for pgshell to end (killing it after 60 s)
  // and answers its status and output. `signal` tells the signal that ended it.
  ShellResult wait(int* signal = nullptr);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  TempDir files_;
};

// pgshell on a pseudo-terminal of its own.
class PtyShell {
 public:
  PtyShell() = default;
  ~PtyShell();
  PtyShell(const PtyShell&) = delete;
  PtyShell& operator=(const PtyShell&) = delete;

  // Starts pgshell with `arguments` on a new 200-column terminal.
  bool start(const std::vector<std::string>& arguments, const std::vector<EnvChange>& env = {});
  void send(const std::string& keys);
  // Reads until `text` appears in the output after the mark, then moves the
  // mark past it. False when the safety bound of 60 s passed first: the bound
  // fails a test that would hang, it measures nothing.
  bool waitFor(const std::string& text);
  // Everything pgshell wrote to the terminal so far.
  const std::string& output() const { return output_; }
  // Waits for pgshell to end; answers its exit status (-1 when killed).
  int wait();

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  size_t mark_ = 0;
};

}  // namespace shelltest
