// Backquoted commands in meta-command arguments, with a recorded shell.
#include "shell/backquotes.h"

#include <gtest/gtest.h>

#include "shell/arguments.h"

namespace pgshell {
namespace {

TEST(Backquotes, OutputTakesTheCommandsPlaceAsOneRunOfTheWord) {
  const Variables variables = {{"v", "a b"}, {"q", "it's"}};
  std::vector<std::string> ran;
  // The "shell" answers the command it got, with a line end, as echo would.
  auto shell = [&ran](const std::string& command) {
    ran.push_back(command);
    return command + "\n";
  };
  struct Case {
    const char* arguments;
    std::vector<std::string> words;  // as the splitter reads the result
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"x `hi`", {"x", "hi"}, {"hi"}},
      {"pre`mid`post", {"premidpost"}, {"mid"}},
      {"`a  b`", {"a  b"}, {"a  b"}},
      // Quotes and backslashes in the output come back as they are.
      {"`it's \\ \"q\"`", {"it's \\ \"q\""}, {"it's \\ \"q\""}},
      // Not inside quotes.
      {"'`no`' \"`dq`\" 'it''s `x`' 'esc\\'`y`'", {"`no`", "\"`dq`\"", "it's `x`", "esc'`y`"}, {}},
      // :NAME raw, :'NAME' quoted for the shell, anything else as written.
      {"`:v :'v' :'q' :\"v\" :nosuch :'nosuch' ::v`",
       {"a b 'a b' 'it'\\''s' :\"v\" :nosuch :'nosuch' :a b"},
       {"a b 'a b' 'it'\\''s' :\"v\" :nosuch :'nosuch' :a b"}},
      {"``", {""}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ran.clear();
    ASSERT_EQ(hasBackquotes(c.arguments), !c.commands.empty());
    const BackquoteResult result = expandBackquotes(c.arguments, variables, shell);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(ran, c.commands);
    const SplitResult split = splitArguments(result.text, Quotes::Escapes);
    ASSERT_EQ(split.error, "");
    std::vector<std::string> words;
    for (const Argument& argument : split.arguments) words.push_back(argument.text);
    EXPECT_EQ(words, c.words);
  }
}

TEST(Backquotes, OneLineEndComesOffAndAnOpenQuoteStopsTheWords) {
  auto twoLineEnds = [](const std::string&) { return std::string("two\n\n"); };
  EXPECT_EQ(splitArguments(expandBackquotes("`x`", {}, twoLineEnds).text, Quotes::Escapes)
                .arguments[0]
                .text,
            "two\n");
  int runs = 0;
  auto counted = [&runs](const std::string&) {
    ++runs;
    return std::string();
  };
  for (const char* open : {"a `never", "a 'open `x`", "a \"open"}) {
    SCOPED_TRACE(open);
    const BackquoteResult result = expandBackquotes(open, {}, counted);
    EXPECT_EQ(result.error, "unterminated quoted string");
    EXPECT_EQ(result.text, "a ");
    EXPECT_TRUE(hasBackquotes(open));
  }
  EXPECT_EQ(runs, 0) << "nothing runs from a text that does not close";
}

}  // namespace
}  // namespace pgshell
