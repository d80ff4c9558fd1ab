// Ctrl-C while a long result prints on the terminal: the printing stops
// within a few rows' worth of text, the rest of the result is dropped (the
// server cancels what it was still sending), and the session goes on with
// its temporary table, in the aligned form (rows read before they print)
// and the unaligned one (rows printed as they are read); and a Ctrl-C while a
// later FETCH_COUNT batch is fetched.
#include <unistd.h>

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

// With FETCH_COUNT each batch is written before the next is fetched, and a
// Ctrl-C while a later FETCH runs cancels it on the server, as psql's: the
// rows after the first batch sleep for good, so the first batch shows only
// when it is written ahead of the fetch, and the fetch ends only by the
// cancel. In every form, on a script's terminal and at the prompt.
TEST_F(ShellOutputInterrupt, CtrlCDuringALaterFetchCancelsIt) {
  const std::string select =
      "select g, pg_sleep(case when g > 2 then 1000 else 0 end) as s "
      "from generate_series(1, 4) g";
  const struct {
    const char* form;
    const char* option;
    const char* batch;  // the end of the first batch as written
  } cases[] = {
      {"aligned", "--pset=format=aligned", " 2 | \r\n"},
      {"unaligned", "-A", "\r\n2|"},
      {"csv", "--csv", "\r\n2,\r\n"},
      {"expanded", "-x", "g | 2\r\ns | \r\n"},
  };
  const std::string prompt = env_.database + "=";
  // The Ctrl-C goes once the server runs the next FETCH (and sleeps in it).
  auto fetchRuns = [this] {
    const std::string sql =
        "select count(*) from pg_stat_activity where query like 'FETCH%' and wait_event = "
        "'PgSleep'";
    for (int tries = 0; tries < 600; ++tries) {
      const std::string count = valueOf(sql);
      if (!count.empty() && count != "0") return true;
      ::usleep(50 * 1000);
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    TempDir home;
    const std::vector<EnvChange> env = {"PAGER=cat", "HOME=" + home.path(),
                                        "PGSHELL_HISTORY=" + home.path() + "/history"};
    // A -c text at the terminal: it fails with the cancel, status 1.
    PtyShell script;
    ASSERT_TRUE(script.start(connectArgs({"-X", "-P", "pager=off", "-v", "FETCH_COUNT=2",
                                          c.option, "-c", select}),
                             env));
    ASSERT_TRUE(script.waitFor(c.batch)) << "the first batch was not written\n" << script.output();
    ASSERT_TRUE(fetchRuns());
    script.send("\x03");
    ASSERT_TRUE(script.waitFor("ERROR:  canceling statement due to user request\r\n"))
        << script.output();
    EXPECT_EQ(script.wait(), 1) << script.output();
    EXPECT_EQ(script.output().find("rows)"), std::string::npos) << script.output();

    // At the prompt: the session goes on.
    PtyShell shell;
    ASSERT_TRUE(shell.start(connectArgs({"-X", "-P", "pager=off", "-v", "FETCH_COUNT=2",
                                         c.option}),
                            env));
    ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
    shell.send(select + ";\r");
    ASSERT_TRUE(shell.waitFor(c.batch)) << "the first batch was not written\n" << shell.output();
    ASSERT_TRUE(fetchRuns());
    shell.send("\x03");
    ASSERT_TRUE(shell.waitFor("ERROR:  canceling statement due to user request\r\n"))
        << shell.output();
    ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
    shell.send("select 'still' || ' here' as s;\r");
    ASSERT_TRUE(shell.waitFor("still here")) << shell.output();
    ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
    shell.send("\x04");
    EXPECT_EQ(shell.wait(), 0);
  }
}

}  // namespace
}  // namespace shelltest
