// What tab completion offers where.
#include "shell/completion.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pgshell {
namespace {

using Kind = CompletionRequest::Kind;
using Arg = ArgumentCompletion::Kind;

// A command table's completion column, as the session's rows give it.
const std::vector<CommandCompletion> commands = {
    {"\\dt", {}},
    {"\\d", {Arg::Table}},
    {"\\di", {Arg::Table}},
    {"\\insert", {Arg::Insert}},
    {"\\edit", {Arg::Edit}},
    {"\\exec", {Arg::Sql}},
    {"\\datasource", {Arg::Words, "new list open:{datasource}"}},
    {"\\x", {Arg::Words, "on off auto"}},
    {"\\pset", {Arg::Words, "format:aligned|unaligned|csv|json null pager:on|off tuples_only:on|off"}},
};

TEST(Completion, KindsByPlace) {
  // Each input is the line up to the cursor, so a trailing blank matters: "\d" still completes the
  // command itself, while "\d " has moved on to its first argument. For \insert the place moves
  // from table to column, then after ':' to type, and after '=' nothing is offered.
  const std::pair<const char*, Kind> cases[] = {
      {"\\d", Kind::MetaCommand},
      {"  \\ins", Kind::MetaCommand},
      {"\\d ", Kind::Table},
      {"\\di peo", Kind::Table},
      {"\\dt ", Kind::None},
      {"\\insert ", Kind::Table},
      {"\\insert people na", Kind::InsertColumn},
      {"\\insert people id:integer=1 name:te", Kind::InsertType},
      {"\\insert people id:integer=1", Kind::None},
      {"\\edit 0 na", Kind::EditColumn},
      {"\\edit 0 name=x", Kind::None},
      {"\\datasource ", Kind::Words},
      {"\\datasource open s", Kind::DataSourceName},
      {"\\pset format c", Kind::Words},
      {"\\x o", Kind::Words},
      {"select * from peo", Kind::Table},
      {"SELECT * FROM ", Kind::Table},
      {"insert into ", Kind::Table},
      {"select na", Kind::SqlName},
      {"\\exec select * from ", Kind::Table},
      {"select a,\n  b from ", Kind::Table},
  };
  for (const auto& [input, kind] : cases) EXPECT_EQ(completionFor(input, commands).kind, kind) << input;
}

TEST(Completion, CarriesTablesPrefixesAndWords) {
  CompletionRequest insert = completionFor("\\insert people id:integer=1 na", commands);
  ASSERT_EQ(insert.tables.size(), 1u);
  // The finished assignment id:integer=1 is skipped over: the table comes from the first argument,
  // however many follow it.
  EXPECT_EQ(insert.tables[0], "people");

  // Only the "t" after the colon is being completed; the part of the word before it is carried as
  // the prefix.
  EXPECT_EQ(completionFor("\\insert people name:t", commands).prefix, "name:");
  // The entry "format:aligned|unaligned|csv|json" serves two places: the text before ':' is
  // offered as first argument, and the pieces between the bars as second argument once "format"
  // has been typed.
  EXPECT_EQ(completionFor("\\pset format ", commands).words, (std::vector<std::string>{"aligned", "unaligned", "csv", "json"}));
  EXPECT_EQ(completionFor("\\pset ", commands).words, (std::vector<std::string>{"format", "null", "pager", "tuples_only"}));
  EXPECT_EQ(completionFor("\\pset pager ", commands).words, (std::vector<std::string>{"on", "off"}));
  // "null" has no ':' list in its row, so nothing can be offered after it.
  EXPECT_EQ(completionFor("\\pset null ", commands).kind, Kind::None);
  EXPECT_EQ(completionFor("\\x ", commands).words, (std::vector<std::string>{"on", "off", "auto"}));

  // Columns come from every table the statement names, on any line.
  CompletionRequest sql = completionFor("select * from people p join pets on\n  p.id = pets.owner and na", commands);
  EXPECT_EQ(sql.kind, Kind::SqlName);
  // The alias p and the qualified pets.owner add no entries: just the names after from and join
  // count, in the order they appear.
  EXPECT_EQ(sql.tables, (std::vector<std::string>{"people", "pets"}));
}

// Completion follows the table alone: a command it lacks offers nothing, a
// row's words and values are offered as written there.
TEST(Completion, ArgumentsFollowTheTable) {
  EXPECT_EQ(completionFor("\\nosuch ", commands).kind, Kind::None);
  // Here \d has no argument kinds, unlike in the shared table, so the same input that gave Table
  // above must now give None.
  const std::vector<CommandCompletion> other = {{"\\d", {}}, {"\\mode", {Arg::Words, "fast:a|b slow"}}};
  EXPECT_EQ(completionFor("\\d ", other).kind, Kind::None);
  EXPECT_EQ(completionFor("\\mode ", other).words, (std::vector<std::string>{"fast", "slow"}));
  EXPECT_EQ(completionFor("\\mode fast ", other).words, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(completionFor("\\mode fas ", other).kind, Kind::None) << "a word's prefix has no values";
  EXPECT_EQ(completionFor("\\mode slow ", other).kind, Kind::None);
  EXPECT_EQ(completionFor("\\mode fast a ", other).kind, Kind::None) << "no third argument";
}

// Keywords in the case begun (upper case when nothing is typed yet): those
// that open a statement at its start, the clause words after it.
TEST(Completion, KeywordsWhereAStatementStartsAndGoesOn) {
  // Looks for one word instead of comparing whole lists, so the keyword lists can grow without
  // breaking these checks.
  auto has = [](const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  const CompletionRequest start = completionFor("sel", commands);
  EXPECT_EQ(start.kind, Kind::Words);
  // The words are narrowed by matching with the typed text, which must be in the same case: "sel"
  // finds "select", while "SEL" is offered "SELECT".
  EXPECT_EQ(matching(start.words, "sel"), (std::vector<std::string>{"select"}));
  EXPECT_TRUE(has(completionFor("", commands).words, "SELECT"));
  EXPECT_TRUE(has(completionFor("SEL", commands).words, "SELECT"));
  EXPECT_TRUE(has(completionFor("select 1; ins", commands).words, "insert"))
      << "after a ';' a statement starts again";
  const CompletionRequest clause = completionFor("select 1 as n fr", commands);
  // One request can carry both: the kind asks for names from the database, while words holds the
  // clause keywords that fit at the same place.
  EXPECT_EQ(clause.kind, Kind::SqlName);
  EXPECT_EQ(matching(clause.words, "fr"), (std::vector<std::string>{"from"}));
  EXPECT_FALSE(has(clause.words, "insert")) << "no statement's first word inside one";
}

TEST(Completion, MatchingIsSortedAndUnique) {
  // "orders" drops out for its prefix and the second "people" is merged with the first, leaving
  // two sorted words.
  EXPECT_EQ(matching({"people", "pets", "orders", "people"}, "pe"), (std::vector<std::string>{"people", "pets"}));
  EXPECT_TRUE(matching({"a"}, "b").empty());
  // An empty prefix matches every candidate, as when nothing has been typed yet.
  EXPECT_EQ(matching({"b", "a"}, "").size(), 2u);
}

}  // namespace
}  // namespace pgshell
