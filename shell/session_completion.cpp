// Names for tab completion that the catalogs give: every table, view and
// sequence outside the system schemas as schema.name, quoted where it must be.
#include "shell/session.h"

namespace pgshell {

std::vector<std::string> Session::qualifiedTableNames() {
  std::vector<std::string> names;
  if (!database_) return names;
  std::unique_ptr<pghost::RecordSet> records = database_.select(
      "select pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname) "
      "from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
      "where c.relkind in ('r', 'p', 'v', 'm', 'f', 'S') and n.nspname !~ '^pg_' "
      "and n.nspname <> 'information_schema'");
  if (!records) return names;
  while (records->next()) names.push_back(records->value(0).toString());
  return names;
}

}  // namespace pgshell
