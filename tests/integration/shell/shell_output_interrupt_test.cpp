// Ctrl-C while a long result prints on the terminal: the printing stops
// within a few rows' worth of text, the rest of the result is dropped (the
// server cancels what it was still sending), and the session goes on with
// its temporary table, in the aligned form (rows read before they print)
// and the unaligned one (rows printed as they are read).
#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellOutputInterrupt : public ShellTest {};

TEST_F(ShellOutputInterrupt, CtrlCWhileRowsPrintStopsThemAndTheSessionGoesOn) {
  const struct {
    const char* form;
    const char* setting;  // typed before the select
    const char* early;    // a row printed early on
    const char* last;     // the last row, which must not be printed
    const char* rows;     // how many: the select holds them all before the first
                          // prints, which takes minutes for millions under ASan
  } cases[] = {
      {"aligned", "\\pset format aligned", "  1000 | xxxx", "200000 | xxxx", "200000"},
      {"unaligned", "\\pset format unaligned", "\n1000|xxxx", "\n200000|xxxx", "200000"},
  };
  // A prompt whatever its form: the database's name and the '=' after it.
  const std::string prompt = env_.database + "=";
  for (const auto& c : cases) {
    TempDir home;
    PtyShell shell;
    ASSERT_TRUE(shell.start(connectArgs(), {"PAGER=cat", "HOME=" + home.path(),
                                            "PGSHELL_HISTORY=" + home.path() + "/history"}))
        << c.form;
    ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
    shell.send("\\pset pager off\r");
    ASSERT_TRUE(shell.waitFor("Pager usage is off.")) << shell.output();
    shell.send("create temp table kept (i int);\r");
    ASSERT_TRUE(shell.waitFor("CREATE TABLE")) << shell.output();
    shell.send(std::string(c.setting) + "\r");
    ASSERT_TRUE(shell.waitFor("Output format is")) << shell.output();
    ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
    shell.send("select g, repeat('x', 40) from generate_series(1, " + std::string(c.rows) +
               ") g;\r");
    ASSERT_TRUE(shell.waitFor(c.early)) << c.form << ": no rows came\n" << shell.output();
    const size_t interruptedAt = shell.output().size();
    shell.send("\x03");
    ASSERT_TRUE(shell.waitFor(prompt)) << c.form << ": the printing went on\n"
                                       << shell.output().substr(0, 2000);
    const std::string after = shell.output().substr(interruptedAt);
    EXPECT_EQ(after.find(c.last), std::string::npos) << c.form << ": every row was printed";
    // The session is the same one: its temporary table is still there.
    shell.send("select 'rows in kept: ' || count(*) as n from kept;\r");
    ASSERT_TRUE(shell.waitFor("rows in kept: 0")) << c.form << "\n"
                                                  << shell.output().substr(interruptedAt);
    ASSERT_TRUE(shell.waitFor(prompt)) << shell.output().substr(interruptedAt);
    shell.send("\x04");
    EXPECT_EQ(shell.wait(), 0) << c.form;
  }
}

}  // namespace
}  // namespace shelltest
