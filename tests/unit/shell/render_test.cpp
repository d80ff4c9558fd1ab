// What an outcome prints where, and the hints after a failed connection.
#include "shell/render.h"

#include <gtest/gtest.h>

#include "shell/connect_hint.h"

namespace pgshell {

namespace {

DisplaySettings displayOf(OutputFormat format, bool expanded) {
  DisplaySettings display;
  display.format = format;
  display.expanded = expanded;
  return display;
}

Outcome tableOutcome() {
  Outcome outcome;
  outcome.command = "select 1 as a";
  outcome.table = ResultTable{{{"a", 3}}, {{Cell::number("1")}}, false, nullptr};
  outcome.status = {"a status line"};
  return outcome;
}

TEST(Render, ErrorsAndNoticesGoToStandardError) {
  Outcome failed;
  failed.ok = false;
  failed.errorCode = 1004;
  failed.errorMessage = "ERROR:  relation \"nosuch\" does not exist\n";
  Rendered r = render(failed, DisplaySettings{});
  EXPECT_EQ(r.err, "ERROR (code 1004): relation \"nosuch\" does not exist\n");
  EXPECT_EQ(r.out, "");

  Outcome notice;
  notice.errorCode = 1005;
  notice.errorMessage = "NOTICE:  table \"t\" does not exist, skipping\n";
  notice.status = {"OK"};
  r = render(notice, DisplaySettings{});
  EXPECT_EQ(r.err, "NOTICE:  table \"t\" does not exist, skipping\n");
  EXPECT_EQ(r.out, "OK\n");

  Outcome broken;
  broken.ok = false;
  broken.errorCode = 1000;
  broken.errorMessage = "exec - backend closed abnormally\n";
  EXPECT_EQ(render(broken, DisplaySettings{}).err, "ERROR (code 1000): exec - backend closed abnormally\n");
}

TEST(Render, StatusLinesStayOffMachineReadableOutput) {
  Outcome outcome = tableOutcome();
  Rendered aligned = render(outcome, DisplaySettings{}, 1.5);
  EXPECT_EQ(aligned.out, " a\n---\n 1\n(1 row)\na status line\nTime: 1.500 ms\n");
  EXPECT_EQ(aligned.err, "");

  Rendered csv = render(outcome, displayOf(OutputFormat::Csv, false), 1.5);
  EXPECT_EQ(csv.out, "a\n1\n");
  EXPECT_EQ(csv.err, "a status line\nTime: 1.500 ms\n");

  Rendered json = render(outcome, displayOf(OutputFormat::Json, false));
  EXPECT_EQ(json.out,
            "{\"command\":\"select 1 as a\",\"ok\":true,\"errorCode\":0,\"errorMessage\":null,"
            "\"columns\":[{\"name\":\"a\",\"type\":3}],\"rows\":[[1]]}\n");
  EXPECT_EQ(json.err, "");

  Rendered expanded = render(outcome, displayOf(OutputFormat::Aligned, true));
  EXPECT_EQ(expanded.out, "-[ RECORD 1 ]\na | 1\n(1 row)\na status line\n");
}

TEST(MessageForPerson, DropsOnlyTheMatchingLabelAndLineEnds) {
  EXPECT_EQ(messageForPerson("ERROR:  bad\n", "ERROR"), "bad");
  EXPECT_EQ(messageForPerson("WARNING:  careful\n", "NOTICE"), "WARNING:  careful");
  EXPECT_EQ(messageForPerson("Invalid port or host", "ERROR"), "Invalid port or host");
  EXPECT_EQ(messageForPerson("ERROR:  two\nLINE 1: x\n", "ERROR"), "two\nLINE 1: x");
}

TEST(ConnectHint, NamesTheCauseAndTheWayOut) {
  std::optional<std::string> refused = connectHint("Invalid port or host", "localhost", 5433);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("localhost port 5433"), std::string::npos);
  EXPECT_NE(refused->find("scripts/devdb.sh start"), std::string::npos);

  std::optional<std::string> newer =
      connectHint("FATAL:  unsupported frontend protocol 1.0: server supports 3.0 to 3.0", "db", 5432);
  ASSERT_TRUE(newer);
  EXPECT_NE(newer->find("pggate"), std::string::npos);

  EXPECT_TRUE(asksForPassword("connection failed: fe_sendauth: no password supplied\n"));
  EXPECT_TRUE(connectHint("fe_sendauth: no password supplied", "h", 1));
  EXPECT_FALSE(asksForPassword("Invalid port or host"));
  EXPECT_FALSE(connectHint("FATAL:  database \"x\" does not exist", "h", 1));
}

}  // namespace
}  // namespace pgshell
