// String literal escaping, extractTableName and the catalog query texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/catalog_queries.h"
#include "engine/sql_escape.h"
#include "tests/support/fake_host.h"

using namespace plugin;
using fakehost::FakeHost;

namespace {

// Checks how bytes are escaped for SQL string literals, how a table name is read out of a select
// text, and which catalog queries are built from a name. Most cases sit in tables of input and
// expected output. The escaped forms from the first tests return inside the catalog queries, so a
// change to the escaping shows up in both places. Inputs that may hold a zero byte travel with
// their length, using this one-byte string.
const std::string zero(1, '\0');

TEST(LiteralEscape, EveryByteHasItsFormAndOnlyFourChange) {
  for (int b = 0; b < 256; ++b) {
    std::string in(1, static_cast<char>(b));
    std::string expected;
    switch (b) {
      case 0x00: expected = "\\\\000"; break;
      case 0x5C: expected = "\\\\"; break;
      case 0x27: expected = "\\'"; break;
      case 0x22: expected = "\\\""; break;
      default: expected = in;
    }
    // The explicit length of 1 lets byte 0x00 through. Its expected form is five characters, two
    // backslashes and 000, so \000 remains once the server has read the literal.
    EXPECT_EQ(escapeLiteral(in.data(), 1), expected) << "byte " << b;
  }
}

// The third case shows why backslash and quote must both change: x\' becomes x\\\'. Escaping the
// quote alone would give x\\', where the doubled backslash leaves the quote free to end the
// literal.
TEST(LiteralEscape, HostileTextsStayInsideOneLiteral) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"O'Brien", "O\\'Brien"},
      {"a\\", "a\\\\"},
      {"x\\'; drop table t; --", "x\\\\\\'; drop table t; --"},
      {"a" + zero + "b", "a\\\\000b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"", ""},
      {"\xE9t\xE9", "\xE9t\xE9"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeLiteral(c.in.data(), c.in.size()), c.out) << c.in;
}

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
    // An expected empty string still counts as a value here, so two blanks after "from" must give
    // a non-null empty name, while a missing word gives null.
    if (c.table) {
      ASSERT_NE(name, nullptr) << c.select;
      EXPECT_EQ(std::string(name), *c.table) << c.select;
    } else {
      EXPECT_EQ(name, nullptr) << c.select;
    }
    // The caller owns the returned name and frees it with free; for the null results this does
    // nothing.
    std::free(name);
  }
  EXPECT_EQ(extractTableName(nullptr), nullptr);
}

TEST(CatalogQueries, TableListIsTheFixedText) {
  EXPECT_STREQ(tableListQuery,
               "select relname from pg_class where relkind = 'r' and relname !~ '^pg_' and "
               "relname !~ '^xin[vx][0-9]+'");
}

TEST(CatalogQueries, IndexListPutsTheWholeEscapedNameInOneLiteral) {
  std::string name = "it's" + zero + "x";
  EXPECT_EQ(indexListQuery(name.data(), name.size()),
            "select a.relname from pg_class a, pg_class b, pg_index i where b.relname = 'it\\'s\\\\000x' "
            "and i.indrelid = b.oid and i.indexrelid = a.oid");
  // At 300 bytes the name must still come out whole, unlike in fieldSchemaQuery, which cuts at
  // 255.
  std::string longName(300, 'n');
  EXPECT_NE(indexListQuery(longName.data(), longName.size()).find("'" + longName + "'"),
            std::string::npos);
}

TEST(CatalogQueries, FieldSchemaLowersAndCutsTheName) {
  EXPECT_EQ(fieldSchemaQuery("Customers"),
            "select a.attname, a.atttypid, exists (select 1 from pg_index p where p.indrelid = a.attrelid "
            "and p.indisprimary and a.attnum = any (p.indkey)), a.attnotnull, a.attlen, a.atttypmod from "
            "pg_type c, pg_attribute a where c.typname = 'customers' and a.attnum > 0 and "
            "a.attrelid = c.typrelid");
  // Only A-Z are lowered; the quote is escaped inside the one literal.
  EXPECT_NE(fieldSchemaQuery("O'BRIEN_\xC9").find("c.typname = 'o\\'brien_\xC9' and"),
            std::string::npos);
  // The name has 258 characters; the cut keeps the first 255, so BCD is gone and the closing quote
  // follows the last a directly.
  std::string longName = std::string(255, 'A') + "BCD";
  EXPECT_NE(fieldSchemaQuery(longName.c_str()).find("'" + std::string(255, 'a') + "' and"),
            std::string::npos);
}

}  // namespace
