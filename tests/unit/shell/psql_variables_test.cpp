// psql's own variables: what \set may give each, what \unset leaves.
#include "shell/psql_variables.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

// Each row goes through assignVariable once and ends in one of two ways: an empty error with the
// value to store, or an error text. The stored value can differ from the one given, as when an
// empty ON_ERROR_STOP becomes on.
TEST(PsqlVariables, AssignmentsTakeEachSettingsValues) {
  struct Case {
    const char* name;
    const char* value;
    // Null is not the same as an empty string: the first row is accepted and keeps "", so the loop
    // must test the pointer and not the text.
    const char* kept;   // null: refused
    const char* error;  // when refused
  };
  const Case cases[] = {
      {"anything", "", "", ""},
      {"anything", "x y", "x y", ""},
      // Booleans: any of psql's words, kept as written; empty reads as on.
      {"ON_ERROR_STOP", "", "on", ""},
      {"ON_ERROR_STOP", "YES", "YES", ""},
      {"AUTOCOMMIT", "0", "0", ""},
      {"QUIET", "maybe", nullptr,
       "unrecognized value \"maybe\" for \"QUIET\": Boolean expected"},
      // Words, in any letter case, and for two of them a boolean too.
      {"ECHO", "ALL", "ALL", ""},
      {"ECHO", "", nullptr,
       "unrecognized value \"\" for \"ECHO\"\nAvailable values are: none, errors, queries, all."},
      {"ON_ERROR_ROLLBACK", "interactive", "interactive", ""},
      {"ON_ERROR_ROLLBACK", "1", "1", ""},
      {"ON_ERROR_ROLLBACK", "", "on", ""},
      {"ECHO_HIDDEN", "x", nullptr,
       "unrecognized value \"x\" for \"ECHO_HIDDEN\"\nAvailable values are: on, off, noexec."},
      {"VERBOSITY", "1", nullptr,
       "unrecognized value \"1\" for \"VERBOSITY\"\n"
       "Available values are: default, verbose, terse, sqlstate."},
      // Numbers; IGNOREEOF counts anything else as 10.
      {"FETCH_COUNT", "-3", "-3", ""},
      {"FETCH_COUNT", "", nullptr, "invalid value \"\" for \"FETCH_COUNT\": integer expected"},
      {"HISTSIZE", "12x", nullptr, "invalid value \"12x\" for \"HISTSIZE\": integer expected"},
      {"IGNOREEOF", "x", "10", ""},
      {"IGNOREEOF", "3", "3", ""},
  };
  for (const Case& c : cases) {
    // Several rows share a name, so the trace carries the value too, as in ECHO=ALL, and marks
    // failures until this pass of the loop ends.
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const VariableAssignment assigned = assignVariable(c.name, c.value);
    if (c.kept) {
      EXPECT_EQ(assigned.error, "");
      EXPECT_EQ(assigned.value, c.kept);
    } else {
      // After a refusal the value is left unchecked, so callers have to look at the error first.
      EXPECT_EQ(assigned.error, c.error);
    }
  }
}

// A string is the value a setting falls back to; nullopt means the variable goes away. The
// fallback need not be the start value: AUTOCOMMIT starts as on but is unset to off, and PROMPT1
// has a start value yet is removed.
TEST(PsqlVariables, UnsetSettingsFallBackAndTheRestGo) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"AUTOCOMMIT", "off"},         {"ON_ERROR_STOP", "off"}, {"ECHO", "none"},
      {"VERBOSITY", "default"},      {"FETCH_COUNT", "0"},     {"HISTSIZE", "500"},
      {"COMP_KEYWORD_CASE", "preserve-upper"}, {"DBNAME", std::nullopt},
      {"PROMPT1", std::nullopt},     {"mine", std::nullopt},
  };
  for (const auto& [name, value] : cases) EXPECT_EQ(valueAfterUnset(name), value) << name;
}

// Both calls fill the same map, start values first, so the second half also shows that the
// connection's names are added by setConnectionVariables.
TEST(PsqlVariables, StartValuesAndTheConnectionsNames) {
  Variables variables;
  setStartValues(variables);
  EXPECT_EQ(variables["AUTOCOMMIT"], "on");
  EXPECT_EQ(variables["SHOW_ALL_RESULTS"], "on");
  EXPECT_EQ(variables["PROMPT1"], "%/%R%x%# ");
  EXPECT_EQ(variables["LAST_ERROR_SQLSTATE"], "00000");
  // Absence is tested with count, because operator[] on a standard map would insert an empty entry
  // and so create the name.
  EXPECT_EQ(variables.count("DBNAME"), 0u);
  ConnectionFacts facts;
  facts.database = "shop";
  facts.serverVersionNum = "150004";
  setConnectionVariables(variables, facts);
  EXPECT_EQ(variables["DBNAME"], "shop");
  EXPECT_EQ(variables["SERVER_VERSION_NUM"], "150004");
  EXPECT_EQ(variables["VERSION_NUM"], "150004");
  EXPECT_EQ(variables.count("HOST"), 0u) << "a fact not known sets nothing";
}

// A digit may come first and bytes beyond ASCII are allowed, here a two-byte UTF-8 letter; an
// empty name, a hyphen, a blank or a colon is refused.
TEST(PsqlVariables, Names) {
  for (const char* name : {"a", "_x", "1x", "caf\xc3\xa9", "ROW_COUNT"})
    EXPECT_TRUE(isVariableName(name)) << name;
  for (const char* name : {"", "-x", "a-b", "a b", "a:b"}) EXPECT_FALSE(isVariableName(name)) << name;
}

}  // namespace
}  // namespace pgshell
