// Row edits against the real server: an UPDATE that would change other rows
// changes nothing and fails with code 1009 and the count, inside a savepoint
// that keeps an open transaction intact; tables with json and geometric
// columns are editable; table names followed by white space and aliases that
// never enter the statement no longer refuse an edit.
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/engine/engine_test_support.h"

using namespace enginetest;
using pghost::Change;

namespace {

std::optional<std::string> text(const char* t) { return std::string(t); }

// The count the plugin's session sees (inside its open transaction).
std::string countThroughPlugin(pghost::Database& db, const std::string& sql) {
  std::unique_ptr<pghost::RecordSet> rs = db.select(sql);
  EXPECT_NE(rs, nullptr) << db.errorMessage();
  if (rs == nullptr || !rs->next()) return "?";
  return rs->value(0).toString();
}

TEST_F(EngineServerTest, AnEditThatWouldMatchManyRowsChangesNothing) {
  createTable("customers", "id int4, country text");
  direct("insert into customers select g, 'FR' from generate_series(1, 61) g");
  direct("insert into customers values (100, 'DE')");

  // A transaction of the program's own is open, with work in it.
  ASSERT_TRUE(db.execute("begin")) << db.errorMessage();
  ASSERT_TRUE(db.execute("insert into customers values (200, 'IT')")) << db.errorMessage();

  std::unique_ptr<pghost::RecordSet> rs = db.select("select country from customers where id < 4");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  ASSERT_TRUE(rs->updateRow({Change{0, text("XX")}}));
  // Before: "UPDATE customers SET country = 'XX' WHERE country = 'FR'" changed 61 rows, code 0.
  EXPECT_EQ(db.errorCode(), pghost::errorCodeEditRowCount);
  EXPECT_EQ(db.errorMessage(),
            "update - 61 rows matched the row's values, not one; the UPDATE was undone and nothing changed\n");

  // Nothing changed, and the transaction is open and usable with its own work.
  EXPECT_EQ(countThroughPlugin(db, "select count(*)::int4 from customers where country = 'XX'"), "0");
  EXPECT_EQ(countThroughPlugin(db, "select count(*)::int4 from customers where id = 200"), "1");

  // An edit that matches one row in the same transaction goes through.
  std::unique_ptr<pghost::RecordSet> one = db.select("select id, country from customers where id = 100");
  ASSERT_NE(one, nullptr) << db.errorMessage();
  ASSERT_TRUE(one->next());
  ASSERT_TRUE(one->updateRow({Change{1, text("ES")}}));
  EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();

  // A row that matches none (changed behind the record set's back): code 1009 with 0.
  direct("update customers set country = 'BE' where id = 1");
  std::unique_ptr<pghost::RecordSet> none = db.select("select id, country from customers where id = 2");
  ASSERT_NE(none, nullptr);
  ASSERT_TRUE(none->next());
  ASSERT_TRUE(db.execute("update customers set country = 'PT' where id = 2")) << db.errorMessage();
  ASSERT_TRUE(none->updateRow({Change{1, text("NL")}}));
  EXPECT_EQ(db.errorCode(), pghost::errorCodeEditRowCount);
  EXPECT_NE(db.errorMessage().find("update - 0 rows matched"), std::string::npos) << db.errorMessage();

  ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
  EXPECT_EQ(directRows("select country, count(*) from customers group by country order by country"),
            (TextRows{{text("BE"), text("1")}, {text("ES"), text("1")}, {text("FR"), text("59")},
                      {text("IT"), text("1")}, {text("PT"), text("1")}}));
}

TEST_F(EngineServerTest, TablesWithJsonAndGeometricColumnsAreEditable) {
  createTable("engit_docs", "id int4, doc json, at point, shape polygon, x xml");
  direct("insert into engit_docs values (1, '{\"a\": 1}', '(1,2)', '((0,0),(1,1),(1,0))', '<a/>'),"
         " (2, '{\"a\": 2}', '(3,4)', '((0,0),(2,2),(2,0))', '<b/>')");
  std::unique_ptr<pghost::RecordSet> rs = db.select("select * from engit_docs where id = 2");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  // Before: "operator does not exist: json = unknown".
  ASSERT_TRUE(rs->updateRow({Change{1, text("{\"a\": 3}")}}));
  EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();
  ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
  EXPECT_EQ(directRows("select id, doc::text from engit_docs order by id"),
            (TextRows{{text("1"), text("{\"a\": 1}")}, {text("2"), text("{\"a\": 3}")}}));
}

TEST_F(EngineServerTest, TableNamesEndAtWhiteSpaceAndOnlyStatementNamesAreChecked) {
  createTable("p1", "id int4, name text, ok bool");
  direct("insert into p1 values (1, 'a', true), (2, 'b', false)");
  struct Case {
    std::string select;
    int32_t column;
    std::string value;
  } cases[] = {
      {"select id, name from p1\n", 1, "newline"},        // was refused: "p1\n" no plain name
      {"select id, name from p1\twhere id = 1", 1, "tab"},
      {"select id, name from p1\r\nwhere id = 1", 1, "return"},
      {"select id, ok as \"is ok\" from p1 where id = 1", 0, "1"},   // the alias never enters the statement
  };
  for (const Case& c : cases) {
    std::unique_ptr<pghost::RecordSet> rs = db.select(c.select);
    ASSERT_NE(rs, nullptr) << db.errorMessage();
    ASSERT_TRUE(rs->next());
    ASSERT_TRUE(rs->updateRow({Change{c.column, c.value}}));
    EXPECT_EQ(db.errorCode(), 0) << c.select << ": " << db.errorMessage();
    ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
  }
  EXPECT_EQ(directRows("select id, name from p1 order by id"),
            (TextRows{{text("1"), text("return")}, {text("2"), text("b")}}));
}

}  // namespace
