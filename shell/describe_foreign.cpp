// Foreign-data wrappers, servers, user mappings and foreign tables from the catalogs.
#include "shell/describe_foreign.h"

#include <vector>

#include "shell/describe_lists.h"
#include "shell/describe_pattern.h"

namespace pgshell {

namespace {
bool addPattern(Catalog& catalog, const std::optional<std::string>& pattern, PatternShape shape,
                const std::string& schemaColumn, const std::string& nameColumn,
                const std::string& altName, const std::string& visibility,
                std::vector<std::string>& conditions, std::string& error) {
  // Conditions are appended to those the caller already has. An error is reported through `error`
  // and the false result, and the caller must then return before it runs the SQL, because the
  // conditions may be incomplete.
  for (std::string& condition :
       patternConditions(pattern, shape, databaseOf(catalog, pattern), schemaColumn, nameColumn,
                         altName, visibility, &error))
    conditions.push_back(std::move(condition));
  return error.empty();
}
}  // namespace

std::string fdwOptions(const std::string& column) {
  // Options host=db1 and port=5432 come out as (host 'db1', port '5432'); NULL options give an
  // empty text instead of a NULL cell. The column is pasted into the SQL twice as it stands, so it
  // has to be a column expression; the callers here pass fixed names. The result has no heading,
  // so the caller adds its own AS.
  return "CASE WHEN " + column +
         " IS NULL THEN '' ELSE '(' || pg_catalog.array_to_string(ARRAY("
         "SELECT pg_catalog.quote_ident(option_name) || ' ' ||"
         " pg_catalog.quote_literal(option_value)"
         " FROM pg_catalog.pg_options_to_table(" +
         column + ")), ', ') || ')' END";
}

Outcome listForeignDataWrappers(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // The last column has no comma after it; the verbose block brings a leading one, so the
  // statement is valid with and without it.
  std::string sql =
      "SELECT w.fdwname AS \"Name\",\n"
      "  pg_catalog.pg_get_userbyid(w.fdwowner) AS \"Owner\",\n"
      "  w.fdwhandler::pg_catalog.regproc AS \"Handler\",\n"
      "  w.fdwvalidator::pg_catalog.regproc AS \"Validator\"";
  if (request.verbose) {
    // aclColumn carries its own heading, while fdwOptions needs the AS that follows it.
    sql += ",\n  " + aclColumn("w.fdwacl") + ",\n  " + fdwOptions("w.fdwoptions") +
           " AS \"FDW options\",\n"
           "  pg_catalog.obj_description(w.oid, 'pg_foreign_data_wrapper') AS \"Description\"";
  }
  sql += "\nFROM pg_catalog.pg_foreign_data_wrapper w";
  std::vector<std::string> conditions;
  std::string error;
  // Wrappers belong to no schema, so the schema column and the visibility test are left empty and
  // the pattern is matched on the name alone.
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "w.fdwname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of foreign-data wrappers");
}

Outcome listForeignServers(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT s.srvname AS \"Name\",\n"
      "  pg_catalog.pg_get_userbyid(s.srvowner) AS \"Owner\",\n"
      "  w.fdwname AS \"Foreign-data wrapper\"";
  if (request.verbose) {
    // Type and version are free texts given when the server was created and are NULL when left
    // out.
    sql += ",\n  " + aclColumn("s.srvacl") +
           ",\n  s.srvtype AS \"Type\", s.srvversion AS \"Version\",\n  " +
           fdwOptions("s.srvoptions") +
           " AS \"FDW options\",\n"
           "  pg_catalog.obj_description(s.oid, 'pg_foreign_server') AS \"Description\"";
  }
  // The join cannot lose a server, since each one is made for a wrapper; w.fdwname in the column
  // list depends on it.
  sql +=
      "\nFROM pg_catalog.pg_foreign_server s"
      "\n  JOIN pg_catalog.pg_foreign_data_wrapper w ON w.oid = s.srvfdw";
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "s.srvname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of foreign servers");
}

Outcome listUserMappings(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // Reads the view pg_user_mappings, not the table pg_user_mapping, which ordinary users may not
  // read. The view gives NULL for options the current user may not see, and fdwOptions shows these
  // as an empty text.
  std::string sql = "SELECT um.srvname AS \"Server\", um.usename AS \"User name\"";
  if (request.verbose) sql += ",\n  " + fdwOptions("um.umoptions") + " AS \"FDW options\"";
  sql += "\nFROM pg_catalog.pg_user_mappings um";
  // The pattern names the user or the server.
  std::vector<std::string> conditions;
  std::string error;
  // um.srvname goes in as the alternative name, so \deu with a server's name finds that server's
  // mappings.
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "um.usename", "um.srvname", "",
                  conditions, error))
    return describeError(request.command, error);
  // Sorted by column position, server and then user. The verbose column is added after these two,
  // so the positions hold.
  return orderedList(catalog, request, sql, conditions, "List of user mappings", "1, 2");
}

Outcome listForeignTables(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT n.nspname AS \"Schema\", c.relname AS \"Table\", s.srvname AS \"Server\"";
  if (request.verbose) {
    sql += ",\n  " + fdwOptions("ft.ftoptions") +
           " AS \"FDW options\",\n"
           "  pg_catalog.obj_description(c.oid, 'pg_class') AS \"Description\"";
  }
  // Starts from pg_foreign_table, so only foreign tables appear; the joins add the name, the
  // schema and the server.
  sql +=
      "\nFROM pg_catalog.pg_foreign_table ft"
      "\n  JOIN pg_catalog.pg_class c ON c.oid = ft.ftrelid"
      "\n  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
      "\n  JOIN pg_catalog.pg_foreign_server s ON s.oid = ft.ftserver";
  std::vector<std::string> conditions;
  std::string error;
  // Foreign tables do live in schemas, so the schema column and the search-path test go along,
  // unlike in the three lists above.
  if (!addPattern(catalog, pattern, PatternShape::InSchema, "n.nspname", "c.relname", "",
                  "pg_catalog.pg_table_is_visible(c.oid)", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of foreign tables", "1, 2");
}

}  // namespace pgshell
