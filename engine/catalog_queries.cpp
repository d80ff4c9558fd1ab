// Query texts of the schema callbacks.
#include "engine/catalog_queries.h"

#include "engine/sql_names.h"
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
         std::string(quote) + pgsql::escapeLiteral(table, n) +
         "' and i.indrelid = b.oid and i.indexrelid = a.oid";
}

const char primaryKeyColumn[] =
    "exists (select 1 from pg_index p where p.indrelid = a.attrelid and p.indisprimary "
    "and a.attnum = any (p.indkey))";

// The columns of the one table the name means as the server resolves it (the
// search path, or the schema the name gives), live ones only: matching the
// row type's name listed same-named tables of every schema, and dropped
// columns ("........pg.dropped.2........") with them. A name that is no SQL
// name (a table list's "peo'ple") is taken as one name, lowered as before.
std::string fieldSchemaQuery(const char* table, const char* quote) {
  size_t n = 0;
  while (n < fieldSchemaNameLimit && table[n] != 0) ++n;
  std::string relation;
  if (n > 0 && isPlainName(table, static_cast<int32_t>(n))) {
    relation = quote + pgsql::escapeLiteral(table, n) + "'";
  } else {
    std::string lowered(table, n);
    for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    relation = "quote_ident(" + std::string(quote) +
               pgsql::escapeLiteral(lowered.data(), lowered.size()) + "')";
  }
  // IsPrimary: whether the column is part of its table's primary key (a
  // constant false showed a key column as none).
  return "select a.attname, a.atttypid, " + std::string(primaryKeyColumn) +
         ", a.attnotnull, a.attlen, a.atttypmod "
         "from pg_attribute a where a.attrelid = to_regclass(" +
         relation + ") and a.attnum > 0 and not a.attisdropped order by a.attnum";
}

}  // namespace plugin
