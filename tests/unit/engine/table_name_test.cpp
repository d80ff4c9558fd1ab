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

TEST(ExtractTableName, TakesTheWordAfterTheFirstFrom) {
  struct Case {
    std::string select;
    std::optional<std::string> table;
  } cases[] = {
      {"SELECT * FROM Customers WHERE id = 1", "Customers"},
      {"select a, b from t1, t2", "t1"},
      {"select 1", std::nullopt},
      {"select * from ", std::nullopt},          // nothing follows the word
      {"select * from x", "x"},                  // one byte is enough
      {"select * From people", "people"},
      {"select * fRoM people", "people"},
      {"select *\tfrom people", std::nullopt},   // blanks only, no tabs or line breaks
      {"select * from\npeople", std::nullopt},
      {"select *  from  people", ""},            // a blank at once: empty, not absent
      {"select x from a from b", "a"},
      {"select * from t where y = 'a from b'", "t"},
      {"select * from schema.tab;", "schema.tab;"},
      // Any white space ends the name, as it does for the server (a newline, tab
      // or carriage return once made the name "p1\n", which edits refused).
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
      ASSERT_NE(name, nullptr) << c.select;
      EXPECT_EQ(std::string(name), *c.table) << c.select;
    } else {
      EXPECT_EQ(name, nullptr) << c.select;
    }
    std::free(name);
  }
  EXPECT_EQ(extractTableName(nullptr), nullptr);
}

}  // namespace
