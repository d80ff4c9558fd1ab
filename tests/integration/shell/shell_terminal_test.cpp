// pgshell for people, on a pseudo-terminal: history across runs, completion,
// statements over several lines, Ctrl-C, the transaction mark, the password
// prompt and the hint after a refused connection.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

const char ctrlC[] = "\x03";
const char ctrlD[] = "\x04";
const char ctrlP[] = "\x10";  // previous history entry

std::string withoutCarriageReturns(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

class ShellTerminal : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    history_ = home_.path() + "/history";
    env_changes_ = {"PGSHELL_HISTORY=" + history_, "HOME=" + home_.path()};
  }
  // pgshell connected as the superuser on its own terminal, at its first prompt.
  void startShell(PtyShell& shell, std::vector<std::string> more = {}) {
    ASSERT_TRUE(shell.start(connectArgs(std::move(more)), env_changes_));
    ASSERT_TRUE(shell.waitFor(prompt())) << shell.output();
  }
  // psql's default prompt for the superuser the tests connect as.
  std::string prompt() const { return env_.database + "=# "; }
  // Ctrl-D at the next prompt: typed before it, the terminal would still be
  // in line mode and take the key as the end of a read nobody makes.
  void leave(PtyShell& shell) {
    ASSERT_TRUE(shell.waitFor(prompt())) << shell.output();
    shell.send(ctrlD);
    EXPECT_EQ(shell.wait(), 0) << shell.output();
  }

  TempDir home_;
  std::string history_;
  std::vector<EnvChange> env_changes_;
};

TEST_F(ShellTerminal, HistorySurvivesARestart) {
  {
    PtyShell shell;
    startShell(shell);
    shell.send("select 41 + 1 as answer;\r");
    ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
    leave(shell);
  }
  std::ifstream file(history_);
  std::stringstream saved;
  saved << file.rdbuf();
  EXPECT_NE(saved.str().find("select 41 + 1 as answer;"), std::string::npos) << saved.str();

  PtyShell again;
  startShell(again);
  again.send(ctrlP);
  again.send("\r");
  ASSERT_TRUE(again.waitFor("answer")) << again.output();
  ASSERT_TRUE(again.waitFor("42")) << again.output();
  leave(again);
}

TEST_F(ShellTerminal, TabCompletesATableName) {
  // The test's own part of the name comes first, so its prefix is unique.
  std::string unique = "sh_" + std::to_string(::getpid()) + "_compl";
  std::string table = unique + "etion_target";
  setup({"\\exec drop table if exists " + table, "\\exec create table " + table + " (only_column int4)"});
  PtyShell shell;
  startShell(shell);
  // The tab finishes the name.
  shell.send("\\d " + unique + "\t");
  ASSERT_TRUE(shell.waitFor(table)) << shell.output();
  shell.send("\r");
  // psql's description of it: the heading, then the column.
  ASSERT_TRUE(shell.waitFor("Table \"public." + table + "\"")) << shell.output();
  ASSERT_TRUE(shell.waitFor("only_column")) << shell.output();

  // Column names of the table the statement names complete as well.
  shell.send("select * from " + table + " where only_c\t");
  ASSERT_TRUE(shell.waitFor("only_column")) << shell.output();
  shell.send("is null;\r");
  ASSERT_TRUE(shell.waitFor("(0 rows)")) << shell.output();
  leave(shell);
}

TEST_F(ShellTerminal, TabCompletesAMetaCommand) {
  PtyShell shell;
  startShell(shell);
  shell.send("\\connin\t");
  ASSERT_TRUE(shell.waitFor("\\conninfo")) << shell.output();
  shell.send("\r");
  ASSERT_TRUE(shell.waitFor("You are connected to database")) << shell.output();
  leave(shell);
}

TEST_F(ShellTerminal, WideOutputGoesThroughThePager) {
  PtyShell shell;
  env_changes_.push_back("PAGER=sed s/^/paged:/");
  startShell(shell);
  // Wider than the 200 columns of the test terminal.
  shell.send("select repeat('w', 250) as wide;\r");
  ASSERT_TRUE(shell.waitFor("paged:(1 row)")) << shell.output();
  shell.send("select 'narrow' as n;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
  EXPECT_EQ(shell.output().find("paged: narrow"), std::string::npos) << shell.output();
  leave(shell);
}

// Taller than the 50 rows of the test terminal: through the pager as well,
// unless shorter than \pset pager_min_lines; \pset pager always pages a
// single row; \pset pager off writes it straight out.
TEST_F(ShellTerminal, TallOutputGoesThroughThePagerUnlessItIsOff) {
  PtyShell shell;
  env_changes_.push_back("PAGER=sed s/^/paged:/");
  startShell(shell);
  shell.send("select g from generate_series(1, 60) g;\r");
  ASSERT_TRUE(shell.waitFor("paged:(60 rows)")) << shell.output();
  shell.send("select g from generate_series(1, 40) g;\r");
  ASSERT_TRUE(shell.waitFor("(40 rows)")) << shell.output();
  EXPECT_EQ(shell.output().find("paged:(40 rows)"), std::string::npos) << "what fits is not paged";
  shell.send("\\pset pager_min_lines 100\r");
  ASSERT_TRUE(shell.waitFor("Pager won't be used for less than 100 lines.")) << shell.output();
  shell.send("select g from generate_series(1, 61) g;\r");
  ASSERT_TRUE(shell.waitFor("(61 rows)")) << shell.output();
  EXPECT_EQ(shell.output().find("paged:(61 rows)"), std::string::npos) << shell.output();
  shell.send("select g from generate_series(1, 120) g;\r");
  ASSERT_TRUE(shell.waitFor("paged:(120 rows)")) << shell.output();
  shell.send("\\pset pager always\r");
  ASSERT_TRUE(shell.waitFor("Pager is always used.")) << shell.output();
  shell.send("select 'short' as s;\r");
  ASSERT_TRUE(shell.waitFor("paged: short")) << shell.output();
  shell.send("\\pset pager off\r");
  ASSERT_TRUE(shell.waitFor("Pager usage is off.")) << shell.output();
  shell.send("select g from generate_series(1, 70) g;\r");
  ASSERT_TRUE(shell.waitFor("(70 rows)")) << shell.output();
  EXPECT_EQ(shell.output().find("paged:(70 rows)"), std::string::npos) << shell.output();
  leave(shell);
}

// A statement typed over several lines comes back whole from the history
// of an earlier run, even with a comment that ends its first line.
TEST_F(ShellTerminal, HistoryKeepsAStatementOverSeveralLinesAsOne) {
  {
    PtyShell shell;
    startShell(shell);
    shell.send("select 6 * 7 -- the answer\r");
    ASSERT_TRUE(shell.waitFor(env_.database + "-# ")) << shell.output();
    shell.send("  as answer;\r");
    ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
    leave(shell);
  }
  PtyShell again;
  startShell(again);
  again.send(ctrlP);
  again.send("\r");
  ASSERT_TRUE(again.waitFor("answer")) << again.output();
  ASSERT_TRUE(again.waitFor("42")) << again.output();
  ASSERT_TRUE(again.waitFor("(1 row)")) << again.output();
  EXPECT_EQ(again.output().find(env_.database + "-# "), std::string::npos) << "came back as one entry";
  leave(again);
}

// Ctrl-C at a prompt of the connection dialog ends the dialog, stores
// nothing and sends no cancel; no progress line covers the prompt.
TEST_F(ShellTerminal, CtrlCCancelsTheConnectionDialog) {
  PtyShell shell;
  env_changes_.push_back("XDG_CONFIG_HOME=" + home_.path() + "/config");
  startShell(shell);
  shell.send("\\datasource new\r");
  ASSERT_TRUE(shell.waitFor("Server: [localhost] ")) << shell.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // past the first progress report
  shell.send(ctrlC);
  ASSERT_TRUE(shell.waitFor("the dialog was cancelled")) << shell.output();
  ASSERT_TRUE(shell.waitFor(prompt())) << shell.output();
  EXPECT_EQ(shell.output().find("waiting for the server"), std::string::npos) << shell.output();
  EXPECT_EQ(shell.output().find("Cancel request sent"), std::string::npos) << shell.output();
  shell.send("\\datasource list\r");
  ASSERT_TRUE(shell.waitFor("(0 rows)")) << shell.output();
  leave(shell);
}

TEST_F(ShellTerminal, StatementOverSeveralLines) {
  PtyShell shell;
  startShell(shell);
  shell.send("select 1 as a,\r");
  ASSERT_TRUE(shell.waitFor(env_.database + "-# ")) << shell.output();
  shell.send("  'two' as b\r");
  ASSERT_TRUE(shell.waitFor(env_.database + "-# ")) << shell.output();
  shell.send(";\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
  EXPECT_NE(withoutCarriageReturns(shell.output()).find(" a |  b  \n---+-----\n 1 | two\n"), std::string::npos)
      << shell.output();
  leave(shell);
}

TEST_F(ShellTerminal, CtrlCClearsTheLineAndAnUnfinishedStatement) {
  PtyShell shell;
  startShell(shell);
  shell.send("select 'never\r");
  ASSERT_TRUE(shell.waitFor(env_.database + "'# ")) << shell.output();
  shell.send("more text");
  ASSERT_TRUE(shell.waitFor("more text")) << shell.output();
  shell.send(ctrlC);
  ASSERT_TRUE(shell.waitFor(prompt())) << shell.output();
  shell.send("select 2 as two;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
  EXPECT_EQ(shell.output().find("ERROR"), std::string::npos) << shell.output();
  leave(shell);
}

// Ctrl-C while the server works cancels the statement there: the server's
// own error comes back at once, and the session (its temporary table) stays.
// The bound below only tells a cancel from a statement that ran to its end;
// the figure is printed.
TEST_F(ShellTerminal, CtrlCCancelsTheRunningStatementAndKeepsTheSession) {
  struct Case {
    const char* what;
    const char* sql;
    const char* busyText;   // shows once the statement runs
  };
  const Case cases[] = {
      {"a sleep", "select pg_sleep(30);\r", "(Ctrl-C cancels)"},
      // Rows flow all the while: the cancel must get through a full stream.
      {"a long fetch", "select g, repeat('x', 20) from generate_series(1, 10000000) g;\r",
       "(Ctrl-C cancels)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyShell shell;
    startShell(shell);
    shell.send("create temporary table kept (n integer); insert into kept values (7);\r");
    ASSERT_TRUE(shell.waitFor(prompt())) << shell.output();
    shell.send(c.sql);
    ASSERT_TRUE(shell.waitFor(c.busyText)) << shell.output();
    auto sent = std::chrono::steady_clock::now();
    shell.send(ctrlC);
    ASSERT_TRUE(shell.waitFor("canceling statement due to user request")) << shell.output();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    std::printf("%s: the cancel error came %.3f s after Ctrl-C\n", c.what, seconds);
    EXPECT_LT(seconds, 20.0) << "the statement ran to its end instead";
    EXPECT_NE(shell.output().find("Cancel request sent"), std::string::npos) << shell.output();
    ASSERT_TRUE(shell.waitFor(prompt())) << shell.output();
    shell.send("select n * 6 as kept from kept;\r");
    ASSERT_TRUE(shell.waitFor("42")) << shell.output();
    ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
    leave(shell);
  }
}

// Inside a transaction the cancelled statement aborts it, as the server does
// for any error; the transaction is still there to be rolled back.
TEST_F(ShellTerminal, CtrlCInATransactionLeavesItToRollBack) {
  PtyShell shell;
  startShell(shell);
  shell.send("begin;\r");
  ASSERT_TRUE(shell.waitFor(env_.database + "=*# ")) << shell.output();
  shell.send("select pg_sleep(30);\r");
  ASSERT_TRUE(shell.waitFor("(Ctrl-C cancels)")) << shell.output();
  shell.send(ctrlC);
  ASSERT_TRUE(shell.waitFor("canceling statement due to user request")) << shell.output();
  ASSERT_TRUE(shell.waitFor(env_.database + "=!# ")) << shell.output();
  shell.send("select 1;\r");
  ASSERT_TRUE(shell.waitFor("current transaction is aborted")) << shell.output();
  shell.send("rollback;\r");
  ASSERT_TRUE(shell.waitFor(prompt())) << shell.output();
  shell.send("select 'after' as s;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
  leave(shell);
}

// At the terminal a failed \\c keeps the session on its connection, its
// temporary tables too, and says so as psql does.
TEST_F(ShellTerminal, AFailedReconnectKeepsTheConnection) {
  PtyShell shell;
  startShell(shell);
  shell.send("create temporary table mine (n int);\r");
  ASSERT_TRUE(shell.waitFor("CREATE TABLE")) << shell.output();
  shell.send("\\c nosuch_database_xyz\r");
  ASSERT_TRUE(shell.waitFor("database \"nosuch_database_xyz\" does not exist\r\n"
                            "Previous connection kept\r\n"))
      << shell.output();
  shell.send("select count(*) as n from mine;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
  leave(shell);
}

TEST_F(ShellTerminal, PromptMarksTheTransactionAnEditOpened) {
  std::string table = tableName("mark");
  setup({"\\exec drop table if exists " + table, "\\exec create table " + table + " (id int4, name text)",
         "\\exec insert into " + table + " values (1, 'Ada')"});
  PtyShell shell;
  startShell(shell);
  shell.send("select id, name from " + table + ";\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
  shell.send("\\edit 0 name=Grace\r");
  ASSERT_TRUE(shell.waitFor("a transaction is open until COMMIT")) << shell.output();
  ASSERT_TRUE(shell.waitFor(env_.database + "=*# ")) << shell.output();
  shell.send("rollback;\r");
  ASSERT_TRUE(shell.waitFor("ROLLBACK")) << shell.output();
  leave(shell);
}

// The prompt's marks as psql shows them: a transaction open, failed, and
// still open after COMMIT AND CHAIN; a statement continued, in a literal, in
// parentheses; a meta-command ending it on its own line; PROMPT1 with other
// escapes; an ordinary user's '>'.
TEST_F(ShellTerminal, PromptMarksAsPsqlShowsThem) {
  const std::string db = env_.database;
  PtyShell shell;
  startShell(shell);
  const std::pair<std::string, std::string> steps[] = {
      {"begin;", db + "=*# "},
      {"select 1/0;", db + "=!# "},
      {"rollback;", db + "=# "},
      {"begin;", db + "=*# "},
      {"commit and chain;", db + "=*# "},
      {"rollback;", db + "=# "},
      {"select", db + "-# "},
      {"'a", db + "'# "},
      {"' as v, (1", db + "(# "},
      {")", db + "-# "},
      {"\\g", db + "=# "},
      {"\\set PROMPT1 '%n@%m:%>/%~%x%R%# '", env_.superuser + "@" +
                                                   env_.gatewayHost.substr(0, env_.gatewayHost.find('.')) +
                                                   ":" + std::to_string(env_.gatewayPort) + "/" + db + "=# "},
      // Unset, the prompt is empty (the next line starts with what is typed).
      {"\\unset PROMPT1", ""},
      {"\\set PROMPT1 '%/%R%x%# '", db + "=# "},
      // A branch not taken shows '@'.
      {"\\if false", db + "@# "},
      {"\\endif", db + "=# "},
  };
  for (const auto& [keys, next] : steps) {
    shell.send(keys + "\r");
    ASSERT_TRUE(shell.waitFor("\n" + next)) << keys << "\n" << shell.output();
  }
  shell.send(ctrlD);
  EXPECT_EQ(shell.wait(), 0) << shell.output();

  // An ordinary user's prompt ends in '>'.
  const std::string role = tableName("plain");
  setup({"drop role if exists " + role, "create role " + role + " login"});
  PtyShell ordinary;
  ASSERT_TRUE(ordinary.start({"--host", env_.gatewayHost, "--port", std::to_string(env_.gatewayPort),
                              "--dbname", env_.database, "--user", role},
                             env_changes_));
  EXPECT_TRUE(ordinary.waitFor("\n" + db + "=> ")) << ordinary.output();
  ordinary.send(ctrlD);
  EXPECT_EQ(ordinary.wait(), 0) << ordinary.output();
  setup({"drop role " + role});
}

TEST_F(ShellTerminal, ExpandedDisplayOnTheTerminal) {
  PtyShell shell;
  startShell(shell);
  shell.send("\\x\r");
  ASSERT_TRUE(shell.waitFor("Expanded display is on.")) << shell.output();
  shell.send("select 1 as id, 'Ada' as name;\r");
  ASSERT_TRUE(shell.waitFor("name | Ada\r\n\r\n")) << shell.output();
  EXPECT_NE(withoutCarriageReturns(shell.output()).find("-[ RECORD 1 ]\nid   | 1\nname | Ada\n\n"),
            std::string::npos)
      << shell.output();
  shell.send("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.output();
}

TEST_F(ShellTerminal, PasswordPromptDoesNotEcho) {
  PtyShell shell;
  ASSERT_TRUE(shell.start({"--host", env_.gatewayHost, "--port", std::to_string(env_.gatewayPort), "--dbname",
                           env_.database, "--user", env_.pwUser, "-W"},
                          env_changes_));
  ASSERT_TRUE(shell.waitFor("Password for user " + env_.pwUser + ": ")) << shell.output();
  shell.send(env_.pwPassword + "\r");
  // Not a superuser: psql's '>'.
  ASSERT_TRUE(shell.waitFor(env_.database + "=> ")) << shell.output();
  shell.send("select current_user::text as u;\r");
  ASSERT_TRUE(shell.waitFor(env_.pwUser)) << shell.output();
  ASSERT_TRUE(shell.waitFor(env_.database + "=> ")) << shell.output();
  shell.send(ctrlD);
  EXPECT_EQ(shell.wait(), 0) << shell.output();
  EXPECT_EQ(shell.output().find(env_.pwPassword), std::string::npos) << "the password was echoed";
}

TEST_F(ShellTerminal, RefusedConnectionNamesHostAndPortAndTheWayOut) {
  PtyShell shell;
  ASSERT_TRUE(shell.start({"--host", "127.0.0.1", "--port", "1", "--dbname", "x", "--user", "x"}, env_changes_));
  ASSERT_TRUE(shell.waitFor("connection to server at \"127.0.0.1\", port 1 failed: Connection "
                            "refused\r\n\tIs the server running on that host"))
      << shell.output();
  EXPECT_EQ(shell.wait(), 2);
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// A notice shows while its statement still runs, as psql shows it: here the
// statement only ends because Ctrl-C cancels it after the notice was seen.
TEST_F(ShellTerminal, ANoticeShowsAsItArrives) {
  PtyShell shell;
  startShell(shell);
  shell.send("do $$ begin raise notice 'before the wait'; perform pg_sleep(30); end $$;\r");
  ASSERT_TRUE(shell.waitFor("NOTICE:  before the wait\r\n")) << shell.output();
  shell.send(ctrlC);
  ASSERT_TRUE(shell.waitFor("canceling statement due to user request")) << shell.output();
  EXPECT_EQ(shell.output().find("NOTICE:  before the wait", shell.output().find("canceling")),
            std::string::npos)
      << "the notice is not written a second time with the outcome: " << shell.output();
  leave(shell);
}

}  // namespace
}  // namespace shelltest
