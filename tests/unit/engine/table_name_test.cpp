// extractTableName: the table a select text names.
#include "engine/table_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/fake_host.h"

using namespace plugin;
using fakehost::FakeHost;

namespace {

// Runs extractTableName over select texts and compares the name it returns, with nullopt standing
// for a null result. The word from inside a comment or a string literal must not count, a quoted
// name keeps its quotes, and a closing semicolon is dropped.
TEST(ExtractTableName, TakesTheOneTableOfAPlainSelect) {
  struct Case {
    std::string select;
    std::optional<std::string> table;
  } cases[] = {
      {"SELECT * FROM Customers WHERE id = 1", "Customers"},
      {"select a, b from t1, t2", std::nullopt},   // two tables: no row is one table's
      {"select 1", std::nullopt},
      {"select * from ", std::nullopt},
      {"select * from x", "x"},
      {"select * From people", "people"},
      {"select * fRoM people", "people"},
      {"select *\tfrom people", "people"},        // any white space, as the server reads it
      {"select * from\npeople", "people"},
      {"select *  from  people", "people"},
      {"select x from a from b", std::nullopt},
      {"select * from t where y = 'a from b'", "t"},
      {"select /* from u */ * from t", "t"},
      {"select * from schema.tab;", "schema.tab"},
      {"select * from \"Sch\".\"T;ab\" where id = 1", "\"Sch\".\"T;ab\""},
      {"select id, name from p1\n", "p1"},
      {"select id from p1\twhere id = 1", "p1"},
      {"select id from p1\r\n", "p1"},
      {"select id from p1\f", "p1"},
      {"", std::nullopt},
  };
  FakeHost host;
  for (const Case& c : cases) {
    HostString* s = host.makeString(c.select);
    char* name = extractTableName(s);
    if (c.table) {
      // Stops the test on null, because building a std::string from a null pointer is undefined.
      ASSERT_NE(name, nullptr) << c.select;
      EXPECT_EQ(std::string(name), *c.table) << c.select;
    } else {
      EXPECT_EQ(name, nullptr) << c.select;
    }
    // The caller owns the returned block. Freeing null does nothing, so both branches can share
    // this call.
    std::free(name);
  }
  // A missing text is accepted and gives null, just as an empty one does.
  EXPECT_EQ(extractTableName(nullptr), nullptr);
}

}  // namespace
