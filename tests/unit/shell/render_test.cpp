// What an outcome prints where, and the hints after a failed connection.
#include "shell/render.h"

#include <gtest/gtest.h>

#include "shell/connect_hint.h"

namespace pgshell {

namespace {

// Changes two fields of the default settings, so verbosity and context stay as in a plain
// DisplaySettings and the tests that use this differ in layout alone.
DisplaySettings displayOf(OutputFormat format, bool expanded) {
  DisplaySettings display;
  display.format = format;
  display.expanded = expanded;
  return display;
}

// One numeric column and one row, held in the table itself with a null source. Held rows can be
// rendered again and again, which the test of status lines relies on when it passes one outcome to
// four calls.
Outcome tableOutcome() {
  Outcome outcome;
  outcome.command = "select 1 as a";
  outcome.table = ResultTable{{{"a", 3}}, {{Cell::number("1")}}, false, nullptr};
  outcome.status = {"a status line"};
  return outcome;
}

// The server's words in each verbosity, as psql lays them out.
TEST(Render, ServerErrorsAndNoticesInEveryVerbosity) {
  // Every field that some verbosity prints is filled, so a part that is wrongly shown or left out
  // changes the expected text.
  pghost::Diagnostic error;
  error.severity = "ERROR";
  error.sqlstate = "23503";
  error.message = "insert or update on table \"child\" violates foreign key constraint \"fk\"";
  error.detail = "Key (p)=(9) is not present in table \"parent\".";
  error.hint = "a hint";
  error.position = 8;
  error.context = "SQL statement \"x\"\nPL/pgSQL function f() line 1 at SQL statement";
  error.schemaName = "public";
  error.tableName = "child";
  error.constraintName = "fk";
  error.sourceFile = "ri_triggers.c";
  error.sourceLine = "2608";
  error.sourceFunction = "ri_ReportViolation";
  // No sqlstate is set here. In the Sqlstate row the notice therefore prints its message, n1,
  // where the error prints just 23503.
  pghost::Diagnostic notice;
  notice.severity = "NOTICE";
  notice.message = "n1";
  notice.context = "PL/pgSQL function inline_code_block line 1 at RAISE";
  Outcome failed;
  failed.ok = false;
  failed.errorCode = 1004;
  // This text must not appear in the output: once serverError is set, the report is built from its
  // fields, and the (code 1004) label is not used either.
  failed.errorMessage = "ERROR:  the host class's text\n";
  failed.serverError = error;
  failed.notices = {notice};
  failed.positionText = "select\tf()";   // a tab shows as a blank, the caret under f

  // Notices come before the error, whatever the verbosity. The pieces below are joined in the
  // order of the report: message, caret, detail and hint, context.
  const std::string head = "NOTICE:  n1\nERROR:  ";
  const std::string message = error.message;
  const std::string caret = "LINE 1: select f()\n               ^\n";
  const std::string middle = "DETAIL:  " + error.detail + "\nHINT:  a hint\n";
  const std::string context = "CONTEXT:  " + error.context + "\n";
  // The first three rows vary showContext alone: Errors prints the error's context but not the
  // notice's, Never prints neither, Always prints both. Terse has no caret line, so the position
  // moves into the message.
  const struct {
    pghost::Verbosity verbosity;
    pghost::ShowContext showContext;
    std::string err;
  } cases[] = {
      {pghost::Verbosity::Default, pghost::ShowContext::Errors, head + message + "\n" + caret + middle + context},
      {pghost::Verbosity::Default, pghost::ShowContext::Never, head + message + "\n" + caret + middle},
      {pghost::Verbosity::Default, pghost::ShowContext::Always,
       "NOTICE:  n1\nCONTEXT:  " + notice.context + "\nERROR:  " + message + "\n" + caret + middle + context},
      {pghost::Verbosity::Terse, pghost::ShowContext::Errors, head + message + " at character 8\n"},
      {pghost::Verbosity::Sqlstate, pghost::ShowContext::Errors, "NOTICE:  n1\nERROR:  23503\n"},
      {pghost::Verbosity::Verbose, pghost::ShowContext::Errors,
       head + "23503: " + message + "\n" + caret + middle + context +
           "SCHEMA NAME:  public\nTABLE NAME:  child\nCONSTRAINT NAME:  fk\n"
           "LOCATION:  ri_ReportViolation, ri_triggers.c:2608\n"},
  };
  for (const auto& c : cases) {
    DisplaySettings display;
    display.verbosity = c.verbosity;
    display.showContext = c.showContext;
    EXPECT_EQ(render(failed, display).err, c.err) << static_cast<int>(c.verbosity);
  }

  // Without the text the position counts in, the position goes into the message.
  failed.positionText.clear();
  // Only the caret line is lost; detail, hint and context stay as in the Default row.
  EXPECT_EQ(render(failed, DisplaySettings{}).err,
            head + message + " at character 8\n" + middle + context);
}

// These outcomes have no serverError, so the text comes from errorMessage. A failure gets its code
// in the label, in place of the server's own ERROR label, and nothing goes to out.
TEST(Render, ErrorsAndNoticesGoToStandardError) {
  Outcome failed;
  failed.ok = false;
  failed.errorCode = 1004;
  failed.errorMessage = "ERROR:  relation \"nosuch\" does not exist\n";
  Rendered r = render(failed, DisplaySettings{});
  EXPECT_EQ(r.err, "ERROR (code 1004): relation \"nosuch\" does not exist\n");
  EXPECT_EQ(r.out, "");

  Outcome notice;
  // A code alone does not make an error: ok is left at its default, so the NOTICE label stays, no
  // code is printed, and the status line still goes to out.
  notice.errorCode = 1005;
  notice.errorMessage = "NOTICE:  table \"t\" does not exist, skipping\n";
  notice.status = {"OK"};
  r = render(notice, DisplaySettings{});
  EXPECT_EQ(r.err, "NOTICE:  table \"t\" does not exist, skipping\n");
  EXPECT_EQ(r.out, "OK\n");

  Outcome broken;
  broken.ok = false;
  broken.errorCode = 1000;
  // There is no label to replace here, yet the code label is put in front all the same.
  broken.errorMessage = "exec - backend closed abnormally\n";
  EXPECT_EQ(render(broken, DisplaySettings{}).err, "ERROR (code 1000): exec - backend closed abnormally\n");
}

// Status lines go where psql writes them, with the rows; only JSON drops them.
TEST(Render, StatusLinesFollowTheRowsButStayOffJson) {
  Outcome outcome = tableOutcome();
  // The last argument is the elapsed time in milliseconds, printed with three decimals: 1.5 gives
  // 1.500. The calls below that omit it print no Time line.
  Rendered aligned = render(outcome, DisplaySettings{}, 1.5);
  EXPECT_EQ(aligned.out, " a \n---\n 1\n(1 row)\n\na status line\nTime: 1.500 ms\n");
  EXPECT_EQ(aligned.err, "");

  Rendered csv = render(outcome, displayOf(OutputFormat::Csv, false), 1.5);
  EXPECT_EQ(csv.out, "a\n1\na status line\nTime: 1.500 ms\n");
  EXPECT_EQ(csv.err, "");

  Rendered json = render(outcome, displayOf(OutputFormat::Json, false));
  // Missing single values are written as null, but notices stays an empty array, so a reader can
  // loop over it without a check. The cell came from Cell::number and is therefore written as 1
  // without quotes.
  EXPECT_EQ(json.out,
            "{\"command\":\"select 1 as a\",\"ok\":true,\"errorCode\":0,\"errorMessage\":null,"
            "\"sqlstate\":null,\"error\":null,\"notices\":[],\"tag\":null,\"rowCount\":null,"
            "\"columns\":[{\"name\":\"a\",\"type\":3}],\"rows\":[[1]]}\n");
  EXPECT_EQ(json.err, "");

  Rendered expanded = render(outcome, displayOf(OutputFormat::Aligned, true));
  EXPECT_EQ(expanded.out, "-[ RECORD 1 ]\na | 1\n\na status line\n");
}

TEST(MessageForPerson, DropsOnlyTheMatchingLabelAndLineEnds) {
  EXPECT_EQ(messageForPerson("ERROR:  bad\n", "ERROR"), "bad");
  EXPECT_EQ(messageForPerson("WARNING:  careful\n", "NOTICE"), "WARNING:  careful");
  EXPECT_EQ(messageForPerson("Invalid port or host", "ERROR"), "Invalid port or host");
  EXPECT_EQ(messageForPerson("ERROR:  two\nLINE 1: x\n", "ERROR"), "two\nLINE 1: x");
}

// The checks look for the parts a user needs, host, port and command, so the wording around them
// may change. ASSERT_TRUE has to come first, since reading an empty optional is undefined.
TEST(ConnectHint, NamesTheCauseAndTheWayOut) {
  std::optional<std::string> refused = connectHint("Invalid port or host", "localhost", 5433);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("localhost port 5433"), std::string::npos);
  EXPECT_NE(refused->find("scripts/devdb.sh start"), std::string::npos);

  std::optional<std::string> newer =
      connectHint("FATAL:  unsupported frontend protocol 1.0: server supports 3.0 to 3.0", "db", 5432);
  ASSERT_TRUE(newer);
  EXPECT_NE(newer->find("pggate"), std::string::npos);

  // The phrase is found inside a longer message too, here behind a prefix and before a line end.
  EXPECT_TRUE(asksForPassword("connection failed: fe_sendauth: no password supplied\n"));
  EXPECT_TRUE(connectHint("fe_sendauth: no password supplied", "h", 1));
  EXPECT_FALSE(asksForPassword("Invalid port or host"));
  // A server error of another kind gives no hint at all, not an empty one.
  EXPECT_FALSE(connectHint("FATAL:  database \"x\" does not exist", "h", 1));
}

}  // namespace
}  // namespace pgshell
