// The catalog query texts: the table list, and the index list and field schema
// with the table's name escaped inside one literal.
#include "engine/catalog_queries.h"

#include <gtest/gtest.h>

#include <string>

using namespace plugin;

namespace {

const std::string zero(1, '\0');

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
  std::string longName(300, 'n');
  EXPECT_NE(indexListQuery(longName.data(), longName.size()).find("'" + longName + "'"),
            std::string::npos);
}

// The server resolves the name (search path, schema, case folding); only the
// table's own live columns are listed.
TEST(CatalogQueries, FieldSchemaNamesOneTableAndCutsTheName) {
  EXPECT_EQ(fieldSchemaQuery("Customers"),
            "select a.attname, a.atttypid, exists (select 1 from pg_index p where p.indrelid = a.attrelid "
            "and p.indisprimary and a.attnum = any (p.indkey)), a.attnotnull, a.attlen, a.atttypmod from "
            "pg_attribute a where a.attrelid = to_regclass('Customers') and a.attnum > 0 and "
            "not a.attisdropped order by a.attnum");
  EXPECT_NE(fieldSchemaQuery("s2.\"My T\"").find("to_regclass('s2.\\\"My T\\\"')"),
            std::string::npos);
  // No SQL name: one name, lowered, its quote escaped inside the one literal.
  EXPECT_NE(fieldSchemaQuery("O'BRIEN_\xC9").find("to_regclass(quote_ident('o\\'brien_\xC9'))"),
            std::string::npos);
  std::string longName = std::string(255, 'A') + "BCD";
  EXPECT_NE(fieldSchemaQuery(longName.c_str()).find("'" + std::string(255, 'A') + "')"),
            std::string::npos);
}

}  // namespace
