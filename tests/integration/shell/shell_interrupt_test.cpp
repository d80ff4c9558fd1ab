// Ctrl-C while pgshell runs a script (-c, -f, standard input), as psql takes
// it: the running statement is cancelled on the server ("Cancel request
// sent", then the server's "canceling statement due to user request"), the
// script stops there, and pgshell exits with psql's status: 1 for -c (its
// statement failed), 3 for a file or standard input. Each statement inserts a
// row after a sleep, and a second insert follows it in the scripts: no row may
// be left. The sleep is long only so that the test cannot pass by being slow.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellInterrupt : public ShellTest {
 protected:
  // The table and the statement the cases run: the insert waits first.
  void makeTable() {
    table_ = tableName("ctrlc");
    setup({"\\exec drop table if exists " + table_, "\\exec create table " + table_ + " (n integer)"});
  }
  std::string slowInsert() const { return "insert into " + table_ + " select 1 from pg_sleep(20)"; }
  std::string marker() const { return "insert into " + table_ + " select"; }
  std::string rows() { return valueOf("select count(*) from " + table_); }

  std::string table_;
};

TEST_F(ShellInterrupt, CtrlCCancelsTheStatementAndStopsTheScriptInEveryMode) {
  struct Case {
    const char* mode;
    int status;   // psql's
  };
  const Case cases[] = {{"-c", 1}, {"-f", 3}, {"standard input", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    makeTable();
    if (HasFatalFailure()) return;
    const std::string script = slowInsert() + ";\ninsert into " + table_ + " values (2);\n";
    TempDir dir;
    const std::string file = dir.path() + "/script.sql";
    std::vector<std::string> more;
    std::string input;
    if (std::string(c.mode) == "-c") {
      more = {"-c", slowInsert(), "-c", "insert into " + table_ + " values (2)"};
    } else if (std::string(c.mode) == "-f") {
      FILE* f = std::fopen(file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(script.c_str(), f);
      std::fclose(f);
      more = {"-f", file};
    } else {
      input = script;
    }
    ShellProcess shell;
    ASSERT_TRUE(shell.start(connectArgs(more), input));
    ASSERT_TRUE(waitForStatement(marker())) << "the insert never ran";
    shell.signal(SIGINT);
    int signal = 0;
    ShellResult result = shell.wait(&signal);
    EXPECT_EQ(signal, 0) << "ended by the signal instead of cancelling";
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find("Cancel request sent"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("canceling statement due to user request"), std::string::npos) << result.err;
    EXPECT_EQ(rows(), "0") << "the cancelled insert or the statement after it left a row";
  }
}

// Ctrl-C while a script on standard input waits for its next line stops it
// at once with psql's 3, after what ran before.
TEST_F(ShellInterrupt, CtrlCWhileWaitingForInputStopsTheScript) {
  makeTable();
  ShellProcess shell;
  ASSERT_TRUE(shell.start(connectArgs(), "insert into " + table_ + " values (1);\n"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rows() != "1" && std::chrono::steady_clock::now() < deadline) ::usleep(50 * 1000);
  ASSERT_EQ(rows(), "1");
  shell.signal(SIGINT);
  int signal = 0;
  ShellResult result = shell.wait(&signal);
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(result.status, 3) << result.err;
}

// The key itself, on a terminal, for -c: the same cancel, the same status.
TEST_F(ShellInterrupt, CtrlCOnTheTerminalCancelsACommandsStatement) {
  makeTable();
  PtyShell shell;
  ASSERT_TRUE(shell.start(connectArgs({"-c", slowInsert()})));
  ASSERT_TRUE(shell.waitFor("(Ctrl-C cancels)")) << shell.output();
  shell.send("\x03");
  ASSERT_TRUE(shell.waitFor("Cancel request sent")) << shell.output();
  ASSERT_TRUE(shell.waitFor("canceling statement due to user request")) << shell.output();
  EXPECT_EQ(shell.wait(), 1) << shell.output();
  EXPECT_EQ(rows(), "0");
}

// Ctrl-C at the terminal ends \watch between two runs, and the session goes on.
TEST_F(ShellInterrupt, CtrlCEndsWatchAndTheSessionGoesOn) {
  PtyShell shell;
  ASSERT_TRUE(shell.start(connectArgs({"-X"}), {"PSQLRC"}));
  ASSERT_TRUE(shell.waitFor("=# ")) << shell.output();
  shell.send("select 7 as seven \\watch 0.2\r");
  ASSERT_TRUE(shell.waitFor("(every 0.2s)")) << shell.output();
  ASSERT_TRUE(shell.waitFor("(every 0.2s)")) << shell.output();  // it repeats
  shell.send("\x03");
  ASSERT_TRUE(shell.waitFor("=# ")) << shell.output();
  shell.send("select 'after' || 'wards' as b;\r");
  ASSERT_TRUE(shell.waitFor("afterwards")) << shell.output();
  shell.send("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.output();
}

}  // namespace
}  // namespace shelltest
