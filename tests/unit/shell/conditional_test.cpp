// The branches of \if blocks and the booleans they read.
#include "shell/conditional.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

TEST(ReadBoolean, PsqlsWords) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"true", true},   {"TRU", true},   {"t", true},       {"yes", true},  {"Y", true},
      {"on", true},     {"1", true},     {"false", false},  {"f", false},   {"no", false},
      {"N", false},     {"off", false},  {"OF", false},     {"0", false},   {"o", std::nullopt},
      {"", std::nullopt}, {"truex", std::nullopt}, {"2", std::nullopt}, {"1 2", std::nullopt},
      {"10", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(readBoolean(text), value) << text;
}

// Runs a sequence of \if (i/I: true/false), \elif (e/E), \else (l) and
// \endif (d), and answers after each whether commands run, or its error.
std::vector<std::string> walk(const std::string& steps) {
  Conditionals blocks;
  std::vector<std::string> out;
  for (char step : steps) {
    std::string error;
    switch (step) {
      case 'i':
      case 'I':
        error = blocks.onIf(step == 'i');
        break;
      case 'e':
      case 'E':
        error = blocks.onElif(blocks.readsElif() ? std::optional<bool>(step == 'e') : std::nullopt);
        break;
      case 'l':
        error = blocks.onElse();
        break;
      default:
        error = blocks.onEndif();
    }
    out.push_back(error.empty() ? (blocks.active() ? "run" : "skip") : error);
  }
  return out;
}

TEST(Conditionals, BranchesAndNesting) {
  using V = std::vector<std::string>;
  // The first true branch alone runs.
  EXPECT_EQ(walk("ield"), (V{"run", "skip", "skip", "run"}));
  EXPECT_EQ(walk("IEeld"), (V{"skip", "skip", "run", "skip", "run"}));
  EXPECT_EQ(walk("IEl"), (V{"skip", "skip", "run"}));
  // Inside a branch not taken nothing runs, not even a true \if's branch.
  EXPECT_EQ(walk("Iieldld"), (V{"skip", "skip", "skip", "skip", "skip", "run", "run"}));
  EXPECT_EQ(walk("iIdd"), (V{"run", "skip", "run", "run"}));
}

TEST(Conditionals, MisplacedCommands) {
  using V = std::vector<std::string>;
  EXPECT_EQ(walk("e"), (V{"\\elif: no matching \\if"}));
  EXPECT_EQ(walk("l"), (V{"\\else: no matching \\if"}));
  EXPECT_EQ(walk("d"), (V{"\\endif: no matching \\if"}));
  EXPECT_EQ(walk("ille"), (V{"run", "skip", "\\else: cannot occur after \\else",
                             "\\elif: cannot occur after \\else"}));
  Conditionals open;
  static_cast<void>(open.onIf(true));
  EXPECT_TRUE(open.open());
}

}  // namespace
}  // namespace pgshell
