// How a connection's literal meaning follows the session: statements it
// recognises, server reports, transaction ends.
#include "sql/string_literals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pgsql::LiteralMeaning;
using pgsql::SettingStatement;
using pgsql::StringLiterals;
using pgsql::Transaction;

// Short names for the two literal meanings, so that the start and expected columns of the session
// tables below stay narrow.
constexpr StringLiterals B = StringLiterals::backslash;
constexpr StringLiterals S = StringLiterals::standard;

// The whole text has to be one statement about this setting: a trailing semicolon, comments and
// odd case are accepted, but a second statement after the semicolon gives none. RESET ALL and
// DISCARD ALL count as resets although they do not name the setting.
TEST(SettingStatement, RecognisesTheFormsASessionWrites) {
  using K = SettingStatement::Kind;
  struct Case {
    const char* text;
    K kind;
    bool local;
    bool value;
  };
  const Case cases[] = {
      {"SET standard_conforming_strings = on;", K::set, false, true},
      {"set standard_conforming_strings to off", K::set, false, false},
      {"  SET SESSION standard_conforming_strings TO 'on' ;  ", K::set, false, true},
      {"SET LOCAL standard_conforming_strings = false", K::set, true, false},
      {"SET \"standard_conforming_strings\" = 1", K::set, false, true},
      {"/* dump */ -- header\nSET Standard_Conforming_Strings = OF;", K::set, false, false},
      {"SET standard_conforming_strings = /* c */ yes -- end", K::set, false, true},
      {"set standard_conforming_strings to default", K::reset, false, false},
      {"RESET standard_conforming_strings;", K::reset, false, false},
      {"reset all", K::reset, false, false},
      {"DISCARD ALL;", K::reset, false, false},
      // Not a statement of its own, or not this setting: left to the reports.
      {"SET standard_conforming_strings = on; select 1", K::none, false, false},
      {"SET escape_string_warning = off", K::none, false, false},
      {"SET standard_conforming_strings = maybe", K::none, false, false},
      {"SET standard_conforming_strings = o", K::none, false, false},
      {"SET standard_conforming_strings = 'o''n'", K::none, false, false},
      {"select 'SET standard_conforming_strings = on'", K::none, false, false},
      {"RESET DateStyle", K::none, false, false},
      {"-- SET standard_conforming_strings = on", K::none, false, false},
      {"SET standard_conforming_strings", K::none, false, false},
      {"", K::none, false, false},
  };
  for (const Case& c : cases) {
    const SettingStatement s = pgsql::settingStatementOf(c.text);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    // Only a set carries local and value, so the false, false in reset and none rows is filler
    // that is not compared. A wrong kind has already been reported above and would make these two
    // checks meaningless.
    if (s.kind != c.kind || s.kind != K::set) continue;
    EXPECT_EQ(s.local, c.local) << c.text;
    EXPECT_EQ(s.value, c.value) << c.text;
  }
}

// Unique prefixes count in either case: "tru" is on and "of" is off, while "o" could begin both on
// and off and is refused.
TEST(SettingStatement, BooleansAsTheServerReadsThem) {
  const char* on[] = {"on", "ON", "t", "tru", "true", "y", "yes", "1"};
  const char* off[] = {"off", "of", "f", "FALSE", "n", "no", "0"};
  const char* neither[] = {"o", "", "2", "trueish", "onn", "yes please"};
  // Starting from false matters: if the parser accepted "on" without writing v, the first check
  // would fail. The off loop gets the same protection from the true that the on loop leaves
  // behind.
  bool v = false;
  for (const char* t : on) EXPECT_TRUE(pgsql::parseSettingBoolean(t, &v) && v) << t;
  for (const char* t : off) EXPECT_TRUE(pgsql::parseSettingBoolean(t, &v) && !v) << t;
  for (const char* t : neither) EXPECT_FALSE(pgsql::parseSettingBoolean(t, &v)) << t;
}

// m holds the opposite meaning before each accepted word, so a call that returned true without
// storing its result would be caught. The setting's own value "on" is not one of these words.
TEST(StringLiteralsWord, StandardAndBackslashOnly) {
  StringLiterals m = B;
  EXPECT_TRUE(pgsql::parseStringLiterals("Standard", &m));
  EXPECT_EQ(m, S);
  EXPECT_TRUE(pgsql::parseStringLiterals("backslash", &m));
  EXPECT_EQ(m, B);
  EXPECT_FALSE(pgsql::parseStringLiterals("on", &m));
  EXPECT_FALSE(pgsql::parseStringLiterals("", &m));
  EXPECT_STREQ(pgsql::stringLiteralsName(S), "standard");
}

// One text of a session: what was sent, the server's reports meanwhile, how
// it ended, and the meaning the next text is read in.
struct Step {
  const char* text;
  // Values the server reported while the text ran, in order of arrival. With "off" then "on" the
  // last one decides, so the step ends in standard.
  std::vector<const char*> reports;
  // False when the text failed; a refused SET must then leave the meaning alone.
  bool ok;
  // Transaction state once the text has ended; it decides whether a SET LOCAL is still in force.
  Transaction after;
  // Tells a real commit from a rollback, since both end idle. A `commit` sent after an error in
  // the block succeeds but has false here, because the server rolls the block back.
  bool committed;
  StringLiterals expect;
};

struct Session {
  const char* name;
  StringLiterals start;
  // The value the server reports at login. "off" turns a standard start into backslash, but "on"
  // does not lift a backslash start, as afterLogin shows.
  const char* loginValue;
  StringLiterals afterLogin;
  std::vector<Step> steps;
};

constexpr Transaction I = Transaction::idle;
constexpr Transaction T = Transaction::open;

// Plays whole sessions through LiteralMeaning. Where the server's value is already on, a SET to on
// may bring no report, so the change has to come from the text itself; reports cover what the text
// does not show, such as set_config inside a select.
TEST(LiteralMeaning, FollowsTheSessionsOwnWord) {
  const Session sessions[] = {
      {"a dump's SET on moves backslash to standard without a report (14 and later)", B, "on", B,
       {{"SET standard_conforming_strings = on;", {}, true, I, false, S},
        {"insert into t values ('C:\\dir')", {}, true, I, false, S}}},
      {"the same on older servers, which report every SET", B, "on", B,
       {{"SET standard_conforming_strings = on;", {"on"}, true, I, false, S}}},
      {"SET off, then RESET back to the start", S, "on", S,
       {{"set standard_conforming_strings = off", {"off"}, true, I, false, B},
        {"reset standard_conforming_strings", {"on"}, true, I, false, S}}},
      {"RESET of a backslash connection keeps backslash", B, "on", B,
       {{"set standard_conforming_strings = on", {}, true, I, false, S},
        {"RESET ALL", {}, true, I, false, B}}},
      {"a refused SET changes nothing (19 refuses off)", S, "on", S,
       {{"set standard_conforming_strings = off", {}, false, I, false, S}}},
      {"a role's or database's off is reported at login", S, "off", B,
       {{"select 1", {}, true, I, false, B},
        {"set standard_conforming_strings = on", {"on"}, true, I, false, S},
        {"reset standard_conforming_strings", {"off"}, true, I, false, B}}},
      {"a rolled-back SET LOCAL moves back, reported", S, "on", S,
       {{"begin", {}, true, T, false, S},
        {"set local standard_conforming_strings = off", {"off"}, true, T, false, B},
        {"select 'a\\b'", {}, true, T, false, B},
        {"rollback", {"on"}, true, I, false, S}}},
      {"a committed SET LOCAL ends too, unreported", B, "on", B,
       {{"begin", {}, true, T, false, B},
        {"set local standard_conforming_strings = on", {}, true, T, false, S},
        {"commit", {}, true, I, true, B}}},
      {"a session SET in a committed block stays", B, "on", B,
       {{"begin", {}, true, T, false, B},
        {"set standard_conforming_strings = on", {}, true, T, false, S},
        {"commit", {}, true, I, true, S}}},
      {"a session SET in a rolled-back block goes", B, "on", B,
       {{"begin", {}, true, T, false, B},
        {"set standard_conforming_strings = on", {}, true, T, false, S},
        {"select 1/0", {}, false, T, false, S},
        {"commit", {}, true, I, false, B}}},
      {"SET LOCAL outside a block changes nothing", B, "on", B,
       {{"set local standard_conforming_strings = on", {}, true, I, false, B}}},
      {"a report from a function moves it", B, "on", B,
       {{"select set_config('standard_conforming_strings', 'off', false)", {"off"}, true, I, false,
         B},
        {"select set_config('standard_conforming_strings', 'on', false)", {"on"}, true, I, false,
         S}}},
      {"an error that undoes a change is reported", S, "on", S,
       {{"set standard_conforming_strings = off; select 1/0", {"off", "on"}, false, I, false, S}}},
  };
  for (const Session& s : sessions) {
    // A fresh object for each session, then carried through all its steps, because later steps
    // depend on earlier ones. In the rolled-back block, backslash becomes standard at the SET,
    // stays so after the failed select while the block is open, and returns to backslash at the
    // commit that did not commit.
    LiteralMeaning m = LiteralMeaning::startingIn(s.start);
    m.loginReport(s.loginValue);
    EXPECT_EQ(m.now, s.afterLogin) << s.name;
    int n = 0;
    for (const Step& step : s.steps) {
      // The order copies a real exchange: the text is looked at before it is sent, reports arrive
      // while it runs, and the outcome comes last. Only afterText can tell whether a recognised
      // SET took effect, so the meaning is checked after it.
      m.beforeText(step.text);
      for (const char* r : step.reports) m.report(r);
      m.afterText(step.ok, step.after, step.committed);
      EXPECT_EQ(m.now, step.expect) << s.name << ", step " << n << ": " << step.text;
      ++n;
    }
  }
}

}  // namespace
