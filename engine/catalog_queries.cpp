// Query texts of the schema callbacks.
#include "engine/catalog_queries.h"

#include "sql/literal_escape.h"

namespace plugin {

const char tableListQuery[] =
    "select relname from pg_class where relkind = 'r' and relname !~ '^pg_' "
    "and relname !~ '^xin[vx][0-9]+'";

// The name is taken whole: the escaping is linear and the query streams out
// through the connection's buffer, so a long name costs only its own bytes.
// The indexes are the table's own (pg_index links each to its table); matching
// by owner alone listed every index of everyone's tables owned by the same role.
std::string indexListQuery(const char* table, size_t n, const char* quote) {
  return "select a.relname from pg_class a, pg_class b, pg_index i where b.relname = " +
         std::string(quote) + pgsql::escapeLiteral(table, n) + "' and i.indrelid = b.oid and i.indexrelid = a.oid";
}

const char primaryKeyColumn[] =
    "exists (select 1 from pg_index p where p.indrelid = a.attrelid and p.indisprimary "
    "and a.attnum = any (p.indkey))";

std::string fieldSchemaQuery(const char* table, const char* quote) {
  std::string lowered;
  for (size_t i = 0; i < fieldSchemaNameLimit && table[i] != 0; ++i) {
    char c = table[i];
    lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  // IsPrimary: whether the column is part of its table's primary key (a
  // constant false showed a key column as none).
  return "select a.attname, a.atttypid, " + std::string(primaryKeyColumn) +
         ", a.attnotnull, a.attlen, a.atttypmod "
         "from pg_type c, pg_attribute a where c.typname = " + quote +
         pgsql::escapeLiteral(lowered.data(), lowered.size()) +
         "' and a.attnum > 0 and a.attrelid = c.typrelid";
}

}  // namespace plugin
