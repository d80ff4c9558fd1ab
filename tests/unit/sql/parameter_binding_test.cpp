// Placeholders: which `?` are taken, what comes out, and a count that does
// not match sends nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/parameter_binding.h"

namespace {

// Each case gives bindParameters a statement and ready-written literals, which take the place of
// the question marks in order. The call returns whether it succeeded and delivers the text through
// out or the reason through error. Both tests use this struct, but expected is the complete output
// in the first and only a piece of the error message in the second.
struct BindCase {
  const char* text;
  std::vector<std::string> literals;
  const char* expected;
};

TEST(ParameterBinding, TakesOnlyPlaceholdersOutsideLiteralsNamesAndComments) {
  const BindCase cases[] = {
      {"select ?", {"1"}, "select 1"},
      {"where a = ? and b > ?", {"E'x'", "2"}, "where a = E'x' and b > 2"},
      {"select '?', ?", {"1"}, "select '?', 1"},
      {"select 'it''s ?', ?", {"1"}, "select 'it''s ?', 1"},
      {"select 'a\\' ?', ?", {"1"}, "select 'a\\' ?', 1"},          // \' does not end it
      {"select E'\\\\', ?", {"1"}, "select E'\\\\', 1"},            // an escaped backslash does
      {"select \"col?\" from t where x = ?", {"1"}, "select \"col?\" from t where x = 1"},
      {"select ? -- is it?\n, ?", {"1", "2"}, "select 1 -- is it?\n, 2"},
      {"select /* ? */ ?", {"1"}, "select /* ? */ 1"},
      {"select $$ ? $$, ?", {"1"}, "select $$ ? $$, 1"},
      {"select $q$ ?$ $q$, ?", {"1"}, "select $q$ ?$ $q$, 1"},
      {"select $1, ?", {"1"}, "select $1, 1"},                      // a positional parameter is no quote
      {"select ??", {"1", "2"}, "select 12"},
      {"", {}, ""},
      // Read as the server reads them: a '?' the server sees as code is one,
      // and one it sees inside a literal or comment is not.
      {"where id = 1 /* /* */ and note = ? */ and v = ?", {"1"},
       "where id = 1 /* /* */ and note = ? */ and v = 1"},          // comments nest
      {"select 1 -- note\r and v = ?", {"1"}, "select 1 -- note\r and v = 1"},  // a lone CR ends it
      {"select a$$b$ = ? from t", {"1"}, "select a$$b$ = 1 from t"},  // '$' inside a word
      {"select U&'a\\' = ?", {"1"}, "select U&'a\\' = 1"},        // U&'' has no backslash escapes
      {"select B'1\\' = ?", {"1"}, "select B'1\\' = 1"},
      {"select X'1\\' = ?", {"1"}, "select X'1\\' = 1"},
      {"select 1$$ ? $$, ?", {"1"}, "select 1$$ ? $$, 1"},  // a dollar quote after a number
      // A literal never joins a word or a quote it touches.
      {"select x?y", {"E'a'"}, "select x E'a' y"},
      {"select ?'b', ?\"c\"", {"E'a'", "1"}, "select E'a' 'b', 1 \"c\""},
  };
  for (const BindCase& c : cases) {
    std::string out, error;
    ASSERT_TRUE(pgsql::bindParameters(c.text, c.literals, out, error)) << c.text << ": " << error;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// Numbered for a statement whose values go beside it: only the `?` the
// binder takes, and a number never joins what touches it.
TEST(ParameterBinding, PlaceholdersAreNumberedWhereTheBinderFindsThem) {
  struct NumberCase {
    const char* text;
    pgsql::PlainLiterals plain;
    const char* expected;
    size_t count;
  };
  const auto standard = pgsql::PlainLiterals::Standard;
  const auto backslash = pgsql::PlainLiterals::Backslash;
  const NumberCase cases[] = {
      {"select ?, ?", standard, "select $1, $2", 2},
      {"select '?', ? -- ?\n/* ? /* ? */ */ $$?$$ \"?\" ?", standard,
       "select '?', $1 -- ?\n/* ? /* ? */ */ $$?$$ \"?\" $2", 2},
      {"select 'C:\\', ?", standard, "select 'C:\\', $1", 1},  // the backslash ends nothing
      {"select 'C:\\', ?", backslash, "select 'C:\\', ?", 0},  // the literal runs on
      {"select x?y, ??, ?1, $?", standard, "select x $1 y, $2$3, $4 1, $ $5", 5},
      {"select ?'b'", standard, "select $1 'b'", 1},
      {"", standard, "", 0},
  };
  for (const NumberCase& c : cases) {
    std::string out;
    EXPECT_EQ(pgsql::numberPlaceholders(c.text, out, c.plain), c.count) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// A server's position in the bound text, moved into the program's: past a
// value it shifts back, inside one it is the `?` (characters, not bytes).
TEST(ParameterBinding, PositionsMoveBackIntoTheProgramsText) {
  const std::string text = "select ?, 'caf\xc3\xa9', ?x";
  std::string out, error;
  pgsql::RewriteEdits edits;
  ASSERT_TRUE(pgsql::bindParameters(text, {"E'long value'", "(1)"}, out, error,
                                    pgsql::PlainLiterals::Standard, &edits));
  ASSERT_EQ(out, "select E'long value', 'caf\xc3\xa9', (1) x");
  const long cases[][2] = {
      {1, 1}, {7, 7}, {8, 8}, {15, 8}, {20, 8}, {21, 9}, {23, 11}, {31, 19}, {34, 19},
      {35, 20}, {36, 21}, {0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pgsql::positionBeforeBinding(out, edits, c[0]), c[1]) << c[0];
}

TEST(ParameterBinding, ACountThatDoesNotMatchIsRefusedWithBothCounts) {
  // Both directions are refused, too few values and too many. A question mark inside quotes is not
  // counted, so one value for '?' is one too many.
  const BindCase cases[] = {
      {"select ?, ?", {"1"}, "2 placeholders but 1 value was given"},
      {"select 1", {"1"}, "0 placeholders but 1 value was given"},
      {"select '?'", {"1"}, "0 placeholders"},
      {"select 'never ends ?", {"1"}, "0 placeholders"},   // the open literal swallows the rest
  };
  for (const BindCase& c : cases) {
    std::string out, error;
    EXPECT_FALSE(pgsql::bindParameters(c.text, c.literals, out, error)) << c.text;
    // Only a piece is looked for, which leaves the rest of the wording free to change.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << ": " << error;
    EXPECT_NE(error.find("nothing was sent"), std::string::npos) << error;
  }
}

}  // namespace
