// Splitting of meta-command arguments and reading of assignments.
#include "shell/arguments.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

// Reduces the arguments to their texts for comparison; which bytes were quoted is lost here.
std::vector<std::string> texts(const SplitResult& result) {
  std::vector<std::string> out;
  for (const Argument& argument : result.arguments) out.push_back(argument.text);
  return out;
}

TEST(SplitArguments, QuotingRules) {
  struct Case {
    const char* input;
    std::vector<std::string> expected;
  };
  // Blank input gives no argument, but '' gives one empty argument. Quotes may open in mid-word
  // and join what they touch, so a'b c'd is the single word "ab cd". A doubled quote inside quotes
  // stands for one, and a backslash is an ordinary character in this mode.
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"name:text='it''s here'", {"name:text=it's here"}},
      {"'a b' c", {"a b", "c"}},
      {"''", {""}},
      {"x='' y", {"x=", "y"}},
      {"''''", {"'"}},
      {"a'b c'd", {"ab cd"}},
      {"back\\slash 'in\\side'", {"back\\slash", "in\\side"}},
      {"v=\\N", {"v=\\N"}},
  };
  for (const Case& c : cases) {
    SplitResult result = splitArguments(c.input);
    EXPECT_TRUE(result.error.empty()) << c.input << ": " << result.error;
    EXPECT_EQ(texts(result), c.expected) << c.input;
  }
}

// psql's own commands read '...' with backslash escapes and keep "..." whole.
TEST(SplitArguments, EscapesInPsqlsQuotes) {
  struct Case {
    const char* input;
    std::vector<std::string> expected;
  };
  // The C++ literals double each backslash, so the splitter sees \101, \x42 and \7: octal 65 is
  // 'A', hex 42 is 'B', and 7 is the bell. Single quotes vanish from the text, while double quotes
  // stay in it and only keep their blanks from splitting the word.
  const Case cases[] = {
      {"'a\\nb' 'tab\\t' '\\\\'", {"a\nb", "tab\t", "\\"}},
      {"'\\101\\x42\\7' '\\q\\''", {"AB\a", "q'"}},
      {"'it''s'", {"it's"}},
      {"bare\\n", {"bare\\n"}},  // outside quotes a backslash is itself
      {"\"it's a\" b", {"\"it's a\"", "b"}},
      {"x\"y z\"'w'", {"x\"y z\"w"}},
  };
  for (const Case& c : cases) {
    SplitResult result = splitArguments(c.input, Quotes::Escapes);
    EXPECT_TRUE(result.error.empty()) << c.input << ": " << result.error;
    EXPECT_EQ(texts(result), c.expected) << c.input;
  }
  EXPECT_FALSE(splitArguments("\"open", Quotes::Escapes).error.empty());
}

TEST(SplitArguments, UnterminatedQuoteIsAnErrorAndGivesNoArguments) {
  // In the last input the doubled quote is an escaped one, so it does not close the string.
  for (const char* input : {"'open", "a 'b c", "x='it''s"}) {
    SplitResult result = splitArguments(input);
    EXPECT_FALSE(result.error.empty()) << input;
    EXPECT_TRUE(result.arguments.empty()) << input;
  }
}

TEST(SplitArguments, RemembersWhichBytesWereQuoted) {
  SplitResult result = splitArguments("a'=b'=c");
  ASSERT_EQ(result.arguments.size(), 1u);
  const Argument& argument = result.arguments[0];
  EXPECT_EQ(argument.text, "a=b=c");
  // The index counts in the unquoted text, not in the input, where this '=' stands at 5.
  EXPECT_EQ(argument.findBare('='), 3u);  // the quoted '=' at 1 does not count
}

AssignmentResult assignment(const char* text, bool withType) {
  SplitResult split = splitArguments(text);
  EXPECT_EQ(split.arguments.size(), 1u) << text;
  // The expectation above does not stop the test, so at(0) is used: with no argument it throws
  // instead of reading past the end.
  return parseAssignment(split.arguments.at(0), withType);
}

TEST(ParseAssignment, NamesTypesAndValues) {
  struct Case {
    const char* input;
    bool withType;
    std::string name, type;
    std::optional<std::string> value;
  };
  // The first bare '=' ends the name part, so "eq=a=b" keeps "a=b" as its value. A ':' sets off a
  // type only when withType is true and it comes before that '=', which leaves the colons of
  // 10:11:12 alone. A bare \N alone is NULL; quoted or followed by more, it is text.
  const Case cases[] = {
      {"id:integer=12", true, "id", "integer", "12"},
      {"name:text='it''s here'", true, "name", "text", "it's here"},
      {"name='O''Brien'", false, "name", "", "O'Brien"},
      {"note:text=\\N", true, "note", "text", std::nullopt},
      {"note:text='\\N'", true, "note", "text", "\\N"},
      {"note=\\N", false, "note", "", std::nullopt},
      {"note=\\Nx", false, "note", "", "\\Nx"},
      {"empty:text=", true, "empty", "text", ""},
      {"untyped=5", true, "untyped", "", "5"},
      {"eq=a=b", false, "eq", "", "a=b"},
      {"t:time=10:11:12", true, "t", "time", "10:11:12"},
      {"a:b=1", false, "a:b", "", "1"},
      {"'odd name':text=x", true, "odd name", "text", "x"},
  };
  for (const Case& c : cases) {
    AssignmentResult result = assignment(c.input, c.withType);
    EXPECT_TRUE(result.error.empty()) << c.input << ": " << result.error;
    EXPECT_EQ(result.assignment.name, c.name) << c.input;
    EXPECT_EQ(result.assignment.type, c.type) << c.input;
    EXPECT_EQ(result.assignment.value, c.value) << c.input;
  }
}

TEST(ParseAssignment, MalformedAssignmentsAreRefused) {
  // A missing name is refused, and so is an empty type after ':', although leaving out the ':'
  // altogether is allowed. In 'a=b' the only '=' is quoted, so nothing separates name from value.
  for (const char* input : {"novalue", "=5", ":text=5", "id:=5", "'a=b'"}) {
    EXPECT_FALSE(assignment(input, true).error.empty()) << input;
  }
}

}  // namespace
}  // namespace pgshell
