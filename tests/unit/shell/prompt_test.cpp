// The prompt's escapes, as psql expands them.
#include "shell/prompt.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

// The facts object is shared: the loop overwrites four fields before each expansion, while user,
// host, port and variable keep what is set here. The checks after the loop build on what its last
// row left.
TEST(Prompt, EscapesAndDefaults) {
  PromptFacts facts;
  facts.user = "ada";
  facts.database = "shop";
  facts.host = "db.example.org";
  facts.port = 5433;
  facts.defaultDatabase = "ada";
  facts.backendPid = "4242";
  // Names other than who have no value, so %:nosuch: leaves nothing between the bars.
  facts.variable = [](const std::string& name) -> std::optional<std::string> {
    if (name == "who") return std::string("me");
    return std::nullopt;
  };
  using T = PromptFacts::Transaction;
  using W = StatementBuffer::Within;
  struct Case {
    const char* pattern;
    bool superuser;
    T transaction;
    bool continuing;
    W within;
    const char* expected;
  };
  // In the row with Open and Literal the ' comes from %R and the * from %x; in the Comment row the
  // transaction is idle, so that * is %R's.
  const Case cases[] = {
      {defaultPrompt, false, T::Idle, false, W::Nothing, "shop=> "},
      {defaultPrompt, true, T::Idle, false, W::Nothing, "shop=# "},
      {defaultPrompt, true, T::Open, false, W::Nothing, "shop=*# "},
      {defaultPrompt, true, T::Failed, false, W::Nothing, "shop=!# "},
      {defaultPrompt, false, T::Idle, true, W::Nothing, "shop-> "},
      {defaultPrompt, false, T::Open, true, W::Literal, "shop'*> "},
      {defaultPrompt, false, T::Idle, true, W::QuotedName, "shop\"> "},
      {defaultPrompt, false, T::Idle, true, W::DollarQuote, "shop$> "},
      {defaultPrompt, false, T::Idle, true, W::Comment, "shop*> "},
      {defaultPrompt, false, T::Idle, true, W::Parentheses, "shop(> "},
      {"%n@%m:%>/%~ %M %p%%", false, T::Idle, false, W::Nothing, "ada@db:5433/shop db.example.org 4242%"},
      {"%:who:|%:nosuch:|%[%033[1m%]x", false, T::Idle, false, W::Nothing, "me||\001\033[1m\002x"},
      {"%q%", false, T::Idle, false, W::Nothing, "q%"},
  };
  for (const Case& c : cases) {
    facts.superuser = c.superuser;
    facts.transaction = c.transaction;
    facts.continuing = c.continuing;
    facts.within = c.within;
    EXPECT_EQ(expandPrompt(c.pattern, facts), c.expected) << c.pattern;
  }
  // The default database shows as ~; a socket as [local]; no connection as ! and ?.
  facts.database = "ada";
  // A host that begins with a slash is a socket directory, so %m and %M agree here; db.example.org
  // gave db and the full name.
  facts.host = "/run/postgresql";
  EXPECT_EQ(expandPrompt("%~ %m %M", facts), "~ [local] [local]");
  facts.singleLine = true;
  facts.continuing = false;
  EXPECT_EQ(expandPrompt("%R", facts), "^");
  facts.inactiveBranch = true;
  // singleLine is still set, so @ must win over ^.
  EXPECT_EQ(expandPrompt("%R", facts), "@");
  facts.connected = false;
  // Both flags above still stand, yet the lost connection wins: %/ and %# give nothing, %R gives !
  // and %x gives ?.
  EXPECT_EQ(expandPrompt("%/%R%x%# ", facts), "!? ");
}

}  // namespace
}  // namespace pgshell
