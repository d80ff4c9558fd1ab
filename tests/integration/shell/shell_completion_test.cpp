// Tab completion on a terminal: SQL keywords where a statement starts, in the
// case begun, and table names with their schema where a table goes.
#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellCompletion : public ShellTest {};

TEST_F(ShellCompletion, KeywordsAndSchemaQualifiedNames) {
  const std::string schema = tableName("compl");
  setup({"create schema " + schema, "create table " + schema + ".gadgets_only (id int)"});
  const std::string prompt = env_.database + "=";
  TempDir home;
  PtyShell shell;
  ASSERT_TRUE(shell.start(connectArgs(), {"PAGER=cat", "HOME=" + home.path(),
                                          "PGSHELL_HISTORY=" + home.path() + "/history"}));
  ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
  // "sel" completes to "select " (lower case as begun); "fr" after a column
  // list completes to "from"; the schema's prefix completes to its one table.
  shell.send("sel\t");
  ASSERT_TRUE(shell.waitFor("select ")) << shell.output();
  shell.send("1 as n fr\t");
  ASSERT_TRUE(shell.waitFor("from ")) << shell.output();
  shell.send(schema + ".gad\t");
  ASSERT_TRUE(shell.waitFor(schema + ".gadgets_only ")) << shell.output();
  shell.send(";\r");
  ASSERT_TRUE(shell.waitFor("(0 rows)")) << shell.output();
  // Upper case begun, upper case offered.
  shell.send("SEL\t");
  ASSERT_TRUE(shell.waitFor("SELECT ")) << shell.output();
  shell.send("'done' as word;\r");
  ASSERT_TRUE(shell.waitFor("(1 row)")) << shell.output();
  ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
  shell.send("\x04");
  EXPECT_EQ(shell.wait(), 0) << shell.output();
  setup({"drop schema " + schema + " cascade"});
}

}  // namespace
}  // namespace shelltest
