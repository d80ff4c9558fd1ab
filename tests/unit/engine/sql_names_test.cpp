// Which names the record editor writes as they come, and that a hostile name
// stops the whole update or insert before anything reaches the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_callbacks.h"
#include "engine/sql_names.h"
#include "types/type_codes.h"
#include "tests/support/fake_host.h"
#include "tests/unit/engine/result_fixture.h"
#include "tests/unit/engine/scripted_server.h"

using namespace plugin;
using fakehost::FakeHost;

namespace {

// Checks isPlainName by itself, then the two paths that put names into SQL: cursorUpdateRow and
// engineAddRecord. The fixture tests run against a scripted server whose queries list shows what
// was really sent. A refused name must leave that list empty and set errorCodeUnsafeName with a
// text saying which name was at fault, while an accepted one must appear in the statement. The
// list is cleared right before each call, so only that call's statements count.
TEST(PlainName, TableOfNames) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"", true},                 {"t", true},                  {"Customers", true},
      {"_x1$", true},             {"public.people", true},      {"\"Mixed Case\"", true},
      {"\"a\"\"b\"", true},       {"s.\"t\".c", true},          {"caf\xc3\xa9", true},
      {"1t", false},              {"$t", false},                {"a b", false},
      {"t;drop table x", false},  {"t--", false},               {"t/*", false},
      {"a,b", false},             {"a.", false},                {".a", false},
      {"a..b", false},            {"\"open", false},            {"\"\"", false},
      {"\"a\"b", false},          {"t\tu", false},              {"t\nu", false},
      {std::string("t\0u", 3), false}, {"\"x\0\"", false},      {"t'", false},
      {"t)", false},              {"a=b", false},
  };
  // The length is passed along with the pointer, so "t\0u" is judged on all three bytes and does
  // not pass as a plain "t".
  for (const Case& c : cases)
    EXPECT_EQ(isPlainName(c.name.data(), static_cast<int32_t>(c.name.size())), c.plain)
        << "name '" << c.name << "'";
}

class HostileNames : public ::testing::Test {
 protected:
  FakeHost host;
  enginetest::ScriptedServer server{host};
  void SetUp() override {
    // An accepted update needs several answers, since its UPDATE is the third query sent; a
    // refused one leaves them unused.
    for (int i = 0; i < 4; ++i) server.respondCommand("OK");
  }
};

TEST_F(HostileNames, UpdateOfATableNamedBySelectTextIsRefused) {
  // extractTableName stops at a blank or comma only, so a tab lets a select
  // text carry a second statement into the table name.
  const char* tables[] = {"t;truncate\tu", "t\t--", "t;"};
  for (const char* table : tables) {
    DBCursor* cursor = enginetest::makeCursor(
        enginetest::makeResult({{"id", fieldTypeInteger}}, {{"7"}}), server.db, table);
    // Moves onto the row with id 7. The cursor starts before the first row, and an update needs a
    // current row.
    cursorNextRow(cursor);
    plugin::HostString* value = host.makeString("8");
    ChangeNode change{nullptr, 0, value};
    server.queries.clear();
    cursorUpdateRow(cursor, &change);
    EXPECT_TRUE(server.queries.empty()) << table;
    EXPECT_EQ(engineErrorCode(server.db), errorCodeUnsafeName);
    EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)),
              "update - the table name is not a plain SQL name\n");
    cursorClose(cursor);
  }
}

// A result column named like SQL stays one quoted name: it cannot end the
// statement or add to it.
TEST_F(HostileNames, AResultColumnNamedLikeSqlStaysOneQuotedName) {
  DBCursor* cursor = enginetest::makeCursor(
      enginetest::makeResult({{"id", fieldTypeInteger}, {"x\" = 1; drop table t; --", fieldTypeText}},
                             {{"7", "a"}}),
      server.db, "t");
  cursorNextRow(cursor);
  // Column 0 is id, so this asks for "id" = '8', while the row's old values go into the WHERE
  // clause.
  ChangeNode change{nullptr, 0, host.makeString("8")};
  server.queries.clear();
  cursorUpdateRow(cursor, &change);
  // ASSERT and not EXPECT: with fewer queries the index below would run past the end of the
  // vector.
  ASSERT_GE(server.queries.size(), 3u);
  // The quote inside the column name is doubled, so the semicolon and the dashes after it stay
  // within the quoted name. The WHERE clause compares both columns with their old values, 7 and a.
  EXPECT_EQ(server.queries[2],
            "UPDATE t SET \"id\" = '8' WHERE \"id\" = '7' and \"x\"\" = 1; drop table t; --\" = 'a'");
  cursorClose(cursor);
}

TEST_F(HostileNames, InsertRefusesHostileTableAndColumnNames) {
  struct Case {
    std::string table, column, message;
  } cases[] = {
      {"t (a) values (1); drop table x; --", "a", "insert - the table name is not a plain SQL name\n"},
      {"t", "a) values (1); delete from x; --", "insert - the name of field 0 is not a plain SQL name\n"},
      {"t", std::string("a\0b", 3), "insert - the name of field 0 is not a plain SQL name\n"},
  };
  // Each case has one bad name only, so the expected message shows which check stopped the insert.
  // Fields are counted from 0 in it.
  for (const Case& c : cases) {
    FieldNode field{nullptr, host.makeString(c.column), host.makeString("1"), fieldTypeInteger};
    server.queries.clear();
    engineAddRecord(server.db, host.makeString(c.table), &field);
    EXPECT_TRUE(server.queries.empty()) << c.table;
    EXPECT_EQ(engineErrorCode(server.db), errorCodeUnsafeName);
    EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)), c.message);
  }
  // Plain names, schema-qualified or quoted, still go out as they came.
  FieldNode field{nullptr, host.makeString("\"Mixed\""), host.makeString("1"), fieldTypeInteger};
  server.queries.clear();
  engineAddRecord(server.db, host.makeString("public.people"), &field);
  // Comparing the whole list also proves that exactly one statement went out. The value of an
  // integer field is written without quotes.
  EXPECT_EQ(server.queries,
            std::vector<std::string>{"insert into public.people (\"Mixed\") values (1)"});
}

}  // namespace
