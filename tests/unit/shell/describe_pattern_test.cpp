// Describe patterns read as psql reads them, and the describe commands' names
// and arguments.
#include <gtest/gtest.h>

#include "shell/describe_pattern.h"
#include "shell/describe_request.h"

namespace pgshell {
namespace {

// Describe commands are checked here in two halves. The command's name and argument text become a
// request holding letters, flags and split patterns; each pattern then becomes regular expressions
// for schema and name, and from those SQL conditions. Quoting links the halves: double quotes must
// survive the splitting, because the pattern reader uses them to tell literal characters from
// wildcards and separators. Failures come back as text, either in the result's error field or
// through an error pointer.
TEST(DescribePattern, PartsBecomeAnchoredExpressions) {
  // An empty optional means that the part puts no condition on the query. The qualified flag is
  // separate because "*.child" has no schema expression either, and yet a dot was written.
  struct Case {
    const char* pattern;
    std::optional<std::string> schema;
    std::optional<std::string> name;
    bool qualified;
  };
  const Case cases[] = {
      {"t1", std::nullopt, "^(t1)$", false},
      {"T1", std::nullopt, "^(t1)$", false},  // unquoted is lowered
      {"\"T1\"", std::nullopt, "^(T1)$", false},
      {"t?", std::nullopt, "^(t.)$", false},
      {"t*", std::nullopt, "^(t.*)$", false},
      {"*", std::nullopt, std::nullopt, false},  // every name: no condition
      {"s2.*", "^(s2)$", std::nullopt, true},
      {"*.child", std::nullopt, "^(child)$", true},
      {"s2.", "^(s2)$", std::nullopt, true},
      {"\"a.b\".c", "^(a\\.b)$", "^(c)$", true},  // a dot inside quotes is the name's
      {"\"odd name\"", std::nullopt, "^(odd name)$", false},
      {"\"say \"\"hi\"\"\"", std::nullopt, "^(say \"hi\")$", false},
      {"\"t*\"", std::nullopt, "^(t\\*)$", false},    // quoted: taken literally
      {"a$b", std::nullopt, "^(a\\$b)$", false},      // $ always literally
      {"t[0-9]", std::nullopt, "^(t[0-9])$", false},  // unquoted brackets stay a class
      {"db.s.t", "^(s)$", "^(t)$", true},
  };
  for (const Case& c : cases) {
    const NamePattern read = readNamePattern(c.pattern);
    EXPECT_EQ(read.error, "") << c.pattern;
    EXPECT_EQ(read.schema, c.schema) << c.pattern;
    EXPECT_EQ(read.name, c.name) << c.pattern;
    EXPECT_EQ(read.qualified, c.qualified) << c.pattern;
  }
  // The database part is kept as the plain name, not as an anchored expression like the other two.
  EXPECT_EQ(readNamePattern("db.s.t").database, std::optional<std::string>("db"));
  EXPECT_EQ(readNamePattern("a.b.c.d").error,
            "improper qualified name (too many dotted names): a.b.c.d");
  // A schema takes a database part that is never another one's; a name of
  // the cluster takes no part at all.
  EXPECT_EQ(readNamePattern("db.s", PatternShape::Schema).error,
            "cross-database references are not implemented: db.s");
  // Only a dot outside quotes separates parts: a.b is refused for a Global name, while "a.b" in
  // quotes is one name whose dot is escaped for the expression.
  EXPECT_EQ(readNamePattern("a.b", PatternShape::Global).error,
            "improper qualified name (too many dotted names): a.b");
  EXPECT_EQ(readNamePattern("\"a.b\"", PatternShape::Global).name,
            std::optional<std::string>("^(a\\.b)$"));
}

TEST(DescribePattern, ConditionsQuoteWhatTheUserWrote) {
  std::string error;
  // A quote or a backslash in a pattern stays inside the literal.
  const std::vector<std::string> hostile =
      patternConditions(std::string("\"x'); drop table t; --\\\""), PatternShape::InSchema, "db",
                        "n.nspname", "c.relname", "", "visible(c.oid)", &error);
  ASSERT_EQ(hostile.size(), 2u);
  // Two escapings are stacked. The expression needs ) as \) and the final backslash as two; the
  // E'' literal then doubles the quote and each backslash, so that one trailing backslash ends up
  // as four. Leaving out either step would change what is matched or let the text end the literal
  // early.
  EXPECT_EQ(hostile[0],
            "c.relname OPERATOR(pg_catalog.~) E'^(x''\\\\); drop table t; --\\\\\\\\)$' COLLATE "
            "pg_catalog.default");
  // An unqualified pattern keeps the visibility condition, which comes after the name's condition.
  EXPECT_EQ(hostile[1], "visible(c.oid)");
  // No pattern: the visibility alone; a schema: no visibility.
  EXPECT_EQ(patternConditions(std::nullopt, PatternShape::InSchema, "db", "n.nspname", "c.relname",
                              "", "visible(c.oid)", &error),
            std::vector<std::string>{"visible(c.oid)"});
  EXPECT_EQ(patternConditions(std::string("s.*"), PatternShape::InSchema, "db", "n.nspname",
                              "c.relname", "", "visible(c.oid)", &error),
            std::vector<std::string>{
                "n.nspname OPERATOR(pg_catalog.~) E'^(s)$' COLLATE pg_catalog.default"});
  // A refused pattern gives no conditions at all, and an empty list alone would not restrict a
  // query, so a caller has to look at the error before using the list.
  EXPECT_TRUE(patternConditions(std::string("a.b.c.d"), PatternShape::InSchema, "db", "n.nspname",
                                "c.relname", "", "", &error)
                  .empty());
  EXPECT_FALSE(error.empty());
  // One string serves all the calls; emptying it makes sure that the text compared next comes from
  // the next call.
  error.clear();
  EXPECT_TRUE(patternConditions(std::string("other.s.t"), PatternShape::InSchema, "db", "n.nspname",
                                "c.relname", "", "", &error)
                  .empty());
  EXPECT_EQ(error, "cross-database references are not implemented: other.s.t");
  error.clear();
  // A database part equal to the current database is accepted and adds no condition of its own:
  // the two counted are for schema s and name t, and the empty visibility text adds none.
  EXPECT_EQ(patternConditions(std::string("db.s.t"), PatternShape::InSchema, "db", "n.nspname",
                              "c.relname", "", "", &error)
                .size(),
            2u);
  EXPECT_EQ(error, "");
}

// The letters come back without the backslash, and a trailing S or + turns into a flag: \dS+ is
// "d" with system and verbose both set. A name with one unfitting letter, such as \dtq, is refused
// whole and not cut down to \dt.
TEST(DescribeRequest, NamesLettersAndModifiers) {
  struct Case {
    const char* name;
    bool known;
    const char* letters;
    bool system;
    bool verbose;
  };
  const Case cases[] = {
      {"\\d", true, "d", false, false},   {"\\d+", true, "d", false, true},
      {"\\dS+", true, "d", true, true},   {"\\dt", true, "dt", false, false},
      {"\\dtS", true, "dt", true, false}, {"\\dti+", true, "dti", false, true},
      {"\\dT", true, "dT", false, false}, {"\\dn+", true, "dn", false, true},
      {"\\l+", true, "l", false, true},   {"\\sf+", true, "sf", false, true},
      {"\\z", true, "z", false, false},   {"\\dq", false, "", false, false},
      {"\\dtq", false, "", false, false}, {"\\echo", false, "", false, false},
      {"\\dfanS+", true, "dfan", true, true},  // \df's kind letters stay with it
      {"\\dfx", false, "", false, false},      {"\\dconfig+", true, "dconfig", false, true},
      {"\\dRp+", true, "dRp", false, true},    {"\\ddp", true, "ddp", false, false},
      {"\\dd", true, "dd", false, false},      {"\\dco", false, "", false, false},
      {"\\dFd+", true, "dFd", false, true},    {"\\dFS", false, "", false, false},  // + alone
      {"\\deu+", true, "deu", false, true},    {"\\drds", true, "drds", false, false},
      {"\\dPtn+", true, "dPtn", false, true},  {"\\dX", true, "dX", false, false},
      {"\\dAc+", true, "dAc", false, true},    {"\\dAq", false, "", false, false},
      {"\\", false, "", false, false},
  };
  for (const Case& c : cases) {
    const std::optional<DescribeRequest> request = describeRequestOf("cmd", c.name, "");
    // ASSERT and not EXPECT: if a known name came back empty, the test must stop before the
    // optional is read below.
    ASSERT_EQ(request.has_value(), c.known) << c.name;
    if (!request) continue;
    EXPECT_EQ(request->letters, c.letters) << c.name;
    EXPECT_EQ(request->system, c.system) << c.name;
    EXPECT_EQ(request->verbose, c.verbose) << c.name;
  }
}

// Double quotes stay on an argument because the pattern reader still needs them, whereas single
// quotes are removed here and a doubled one inside becomes one.
TEST(DescribeRequest, ArgumentsAsPsqlSplitsThem) {
  EXPECT_EQ(patternArguments("  t1   s.t2 "), (std::vector<std::string>{"t1", "s.t2"}));
  EXPECT_EQ(patternArguments("\"odd name\" x"), (std::vector<std::string>{"\"odd name\"", "x"}));
  EXPECT_EQ(patternArguments("'it''s here'"), (std::vector<std::string>{"it's here"}));
  // One pattern is used; the rest are named in a warning, as psql names them.
  const std::optional<DescribeRequest> extra = describeRequestOf("cmd", "\\dt", "a b");
  // The optional is dereferenced in the next lines, so an empty one has to end the test here.
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->patterns, std::vector<std::string>{"a"});
  EXPECT_EQ(extra->warnings, std::vector<std::string>{"\\dt: extra argument \"b\" ignored"});
  // \df and \do take argument types after the name.
  const std::optional<DescribeRequest> types = describeRequestOf("cmd", "\\df", "f int -");
  ASSERT_TRUE(types);
  // The words after the function name are kept in order and raise no warning, unlike the second
  // word given to \dt above.
  EXPECT_EQ(types->patterns, (std::vector<std::string>{"f", "int", "-"}));
  EXPECT_TRUE(types->warnings.empty());
  // \sf keeps the whole line: a function's argument types hold blanks.
  EXPECT_EQ(describeRequestOf("cmd", "\\sf", "f(int, text)")->patterns,
            (std::vector<std::string>{"f(int,", "text)"}));
}

}  // namespace
}  // namespace pgshell
