// What tab completion offers where.
#include "shell/completion.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

using Kind = CompletionRequest::Kind;

TEST(Completion, KindsByPlace) {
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
  for (const auto& [input, kind] : cases) EXPECT_EQ(completionFor(input).kind, kind) << input;
}

TEST(Completion, CarriesTablesPrefixesAndWords) {
  CompletionRequest insert = completionFor("\\insert people id:integer=1 na");
  ASSERT_EQ(insert.tables.size(), 1u);
  EXPECT_EQ(insert.tables[0], "people");

  EXPECT_EQ(completionFor("\\insert people name:t").prefix, "name:");
  EXPECT_EQ(completionFor("\\pset format ").words, (std::vector<std::string>{"aligned", "unaligned", "csv", "json"}));
  EXPECT_EQ(completionFor("\\pset ").words, (std::vector<std::string>{"format", "null", "pager", "tuples_only"}));
  EXPECT_EQ(completionFor("\\pset pager ").words, (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(completionFor("\\pset null ").kind, Kind::None);
  EXPECT_EQ(completionFor("\\x ").words, (std::vector<std::string>{"on", "off", "auto"}));

  // Columns come from every table the statement names, on any line.
  CompletionRequest sql = completionFor("select * from people p join pets on\n  p.id = pets.owner and na");
  EXPECT_EQ(sql.kind, Kind::SqlName);
  EXPECT_EQ(sql.tables, (std::vector<std::string>{"people", "pets"}));
}

TEST(Completion, MatchingIsSortedAndUnique) {
  EXPECT_EQ(matching({"people", "pets", "orders", "people"}, "pe"), (std::vector<std::string>{"people", "pets"}));
  EXPECT_TRUE(matching({"a"}, "b").empty());
  EXPECT_EQ(matching({"b", "a"}, "").size(), 2u);
}

}  // namespace
}  // namespace pgshell
