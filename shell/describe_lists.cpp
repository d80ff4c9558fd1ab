// Object lists from the catalogs, laid out as psql 15 lays them out.
#include "shell/describe_lists.h"

#include "shell/describe_pattern.h"
#include "shell/describe_type_pattern.h"

namespace pgshell {

namespace {
// The schemas a list leaves out unless S or a pattern asks for them.
const char* userSchemasOnly =
    "n.nspname <> 'pg_catalog' AND n.nspname !~ '^pg_toast' AND n.nspname <> 'information_schema'";

}  // namespace

std::optional<std::string> firstPattern(const DescribeRequest& request) {
  // No pattern is kept apart from a given one, because callers lift their filter on system objects
  // when a pattern is present. Patterns after the first are not used here.
  if (request.patterns.empty()) return std::nullopt;
  return request.patterns[0];
}

std::string aclColumn(const std::string& column) {
  // The doubled backslash reaches the server as E'\n', so each grant stands on its own line of the
  // cell. NULL privileges, meaning the defaults, stay NULL. The heading is part of the result, so
  // it can stand only as an item of the column list.
  return "pg_catalog.array_to_string(" + column + ", E'\\n') AS \"Access privileges\"";
}

std::string databaseOf(Catalog& catalog, const std::optional<std::string>& pattern) {
  // Without a pattern there is no database name to compare with, so no query is spent on it.
  return pattern ? catalog.databaseName() : std::string();
}

Outcome orderedList(Catalog& catalog, const DescribeRequest& request, std::string sql,
                    const std::vector<std::string>& conditions, const std::string& title,
                    const std::string& order) {
  // The order is written as column positions, so "1, 2" sorts by the first two columns of whatever
  // list the caller built. `sql` must end after its FROM part, without a WHERE of its own.
  sql += whereClause(conditions) + "\nORDER BY " + order;
  std::optional<CatalogRows> rows = catalog.query(sql);
  // The failure is fetched at once, before another request could replace it.
  if (!rows) return catalog.failure();
  // A list without rows is still shown as an empty table under its title, unlike in listRelations.
  return framedOutcome(request.command, std::move(*rows), title);
}

std::string whereClause(const std::vector<std::string>& conditions) {
  std::string out;
  // {"a", "b"} gives WHERE a AND b, each on a new line; no conditions give an empty text, so the
  // statement stays valid. The parts are joined bare, so a condition with OR needs its own
  // parentheses, as the first one in listTypes has.
  for (const std::string& condition : conditions)
    out += (out.empty() ? "\nWHERE " : "\n  AND ") + condition;
  return out;
}

Outcome listRelations(Catalog& catalog, const DescribeRequest& request, const std::string& kinds) {
  const int version = catalog.serverVersion();
  // Each letter in `kinds` switches on one kind of relation; they may come in any order, and
  // letters not looked for here have no effect.
  const bool tables = kinds.find('t') != std::string::npos;
  const bool indexes = kinds.find('i') != std::string::npos;
  const bool views = kinds.find('v') != std::string::npos;
  const bool matViews = kinds.find('m') != std::string::npos;
  const bool sequences = kinds.find('s') != std::string::npos;
  const bool foreign = kinds.find('E') != std::string::npos;
  const std::optional<std::string> pattern = firstPattern(request);

  // Schema and Name must stay the first two columns, because the ORDER BY at the end sorts by
  // position.
  std::string sql =
      "SELECT n.nspname AS \"Schema\", c.relname AS \"Name\",\n"
      "  CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view'"
      " WHEN 'm' THEN 'materialized view' WHEN 'i' THEN 'index' WHEN 'S' THEN 'sequence'"
      " WHEN 't' THEN 'TOAST table' WHEN 'f' THEN 'foreign table'"
      " WHEN 'p' THEN 'partitioned table' WHEN 'I' THEN 'partitioned index' END AS \"Type\",\n"
      "  pg_catalog.pg_get_userbyid(c.relowner) AS \"Owner\"";
  // c2 exists only through the index joins below, which stand under the same test; change both
  // together.
  if (indexes) sql += ",\n  c2.relname AS \"Table\"";
  if (request.verbose) {
    sql +=
        ",\n  CASE c.relpersistence WHEN 'p' THEN 'permanent' WHEN 't' THEN 'temporary'"
        " WHEN 'u' THEN 'unlogged' END AS \"Persistence\"";
    // Table access methods came with PostgreSQL 12. An unreadable version is 0 and so leaves the
    // column out. The join to pg_am below repeats this condition and must keep matching it.
    if (version >= 120000 && (tables || matViews || indexes))
      sql += ",\n  am.amname AS \"Access method\"";
    sql +=
        ",\n  pg_catalog.pg_size_pretty(pg_catalog.pg_table_size(c.oid)) AS \"Size\""
        ",\n  pg_catalog.obj_description(c.oid, 'pg_class') AS \"Description\"";
  }
  sql +=
      "\nFROM pg_catalog.pg_class c"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace";
  // A left join, since views and sequences in the same list may have no access method and would
  // otherwise vanish.
  if (request.verbose && version >= 120000 && (tables || matViews || indexes))
    sql += "\n  LEFT JOIN pg_catalog.pg_am am ON am.oid = c.relam";
  if (indexes) {
    // Left joins again: in a list of tables and indexes together, a table has no pg_index row and
    // gets a NULL "Table".
    sql +=
        "\n  LEFT JOIN pg_catalog.pg_index i ON i.indexrelid = c.oid"
        "\n  LEFT JOIN pg_catalog.pg_class c2 ON i.indrelid = c2.oid";
  }
  std::string relkinds;
  auto add = [&relkinds](const char* kind) {
    // Builds the quoted list for IN: add("r") and add("p") give 'r','p'.
    relkinds += (relkinds.empty() ? "'" : ",'") + std::string(kind) + "'";
  };
  if (tables) {
    add("r");
    add("p");
    // TOAST tables are internal, so they appear only when S or a pattern asks for them.
    if (request.system || pattern) add("t");
  }
  if (views) add("v");
  if (matViews) add("m");
  if (indexes) {
    add("i");
    add("I");
  }
  // The command's letter is a small 's', but the catalog marks sequences with a capital 'S'.
  if (sequences) add("S");
  if (request.system || pattern) add("s");  // special relations of old servers
  if (foreign) add("f");
  // At least one kind must have been added, since IN () is a syntax error. Both calls in
  // runDescribe see to that: one passes "tvmsE", the other letters whose first is one of "tivmsE".
  std::vector<std::string> conditions = {"c.relkind IN (" + relkinds + ")"};
  // S or a pattern lifts this filter, so \dt pg_catalog.pg_class can find a system table.
  if (!request.system && !pattern) conditions.push_back(userSchemasOnly);
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "c.relname", "", "pg_catalog.pg_table_is_visible(c.oid)", &error))
    conditions.push_back(std::move(condition));
  // Checked before the query runs, so a pattern that cannot be read never reaches the server as
  // half a filter.
  if (!error.empty()) return describeError(request.command, error);
  sql += whereClause(conditions) + "\nORDER BY 1, 2";

  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  if (rows->size() == 0) {
    // An empty result is told in words rather than as an empty table, and the command still counts
    // as successful.
    return notFound(request.command,
                    pattern ? "Did not find any relation named \"" + *pattern + "\"."
                            : std::string("Did not find any relations."),
                    false);
  }
  return framedOutcome(request.command, std::move(*rows), "List of relations");
}

Outcome listSchemas(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT n.nspname AS \"Name\",\n  pg_catalog.pg_get_userbyid(n.nspowner) AS \"Owner\"";
  if (request.verbose) {
    // Starts with a comma because the base list ends without one.
    sql += ",\n  " + aclColumn("n.nspacl") +
           ",\n  pg_catalog.obj_description(n.oid, 'pg_namespace') AS \"Description\"";
  }
  sql += "\nFROM pg_catalog.pg_namespace n";
  std::vector<std::string> conditions;
  // The prefix pg_ covers pg_catalog, pg_toast and the temporary schemas at once;
  // information_schema has to be named apart.
  if (!request.system && !pattern)
    conditions.push_back("n.nspname !~ '^pg_' AND n.nspname <> 'information_schema'");
  std::string error;
  // The schema's own name is what the pattern matches here, so it goes in as the name column, with
  // no schema column and no visibility test.
  for (std::string& condition :
       patternConditions(pattern, PatternShape::Schema, databaseOf(catalog, pattern), "",
                         "n.nspname", "", "", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of schemas");
}

Outcome listTypes(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // Ends with a comma, unlike most lists here, because the description always follows; the verbose
  // columns go in between and end with a comma too.
  std::string sql =
      "SELECT n.nspname AS \"Schema\",\n"
      "  pg_catalog.format_type(t.oid, NULL) AS \"Name\",\n";
  if (request.verbose) {
    // The size is "tuple" for a row type, "var" for a negative typlen, which marks variable
    // length, and otherwise the bytes: integer shows 4. Enum labels are put one per line in their
    // sort order, not by name.
    sql +=
        "  t.typname AS \"Internal name\",\n"
        "  CASE WHEN t.typrelid != 0 THEN CAST('tuple' AS pg_catalog.text)"
        " WHEN t.typlen < 0 THEN CAST('var' AS pg_catalog.text)"
        " ELSE CAST(t.typlen AS pg_catalog.text) END AS \"Size\",\n"
        "  pg_catalog.array_to_string(ARRAY(SELECT e.enumlabel FROM pg_catalog.pg_enum e"
        " WHERE e.enumtypid = t.oid ORDER BY e.enumsortorder), E'\\n') AS \"Elements\",\n"
        "  pg_catalog.pg_get_userbyid(t.typowner) AS \"Owner\",\n  " +
        aclColumn("t.typacl") + ",\n";
  }
  sql +=
      "  pg_catalog.obj_description(t.oid, 'pg_type') AS \"Description\""
      "\nFROM pg_catalog.pg_type t"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace";
  // Types have their own pattern reader, which also tells whether the pattern asks for array
  // types; without a pattern there is nothing to read and the value stays none.
  const std::optional<TypeConditions> typePattern =
      pattern ? std::optional<TypeConditions>(
                    typePatternConditions(*pattern, databaseOf(catalog, pattern), "t", "n"))
              : std::nullopt;
  // Each table also has a row type, with typrelid set. Only those of stand-alone composite types
  // (relkind 'c') are kept, or the list would repeat the tables.
  std::vector<std::string> conditions = {
      "(t.typrelid = 0 OR (SELECT c.relkind = 'c' FROM pg_catalog.pg_class c"
      " WHERE c.oid = t.typrelid))"};
  // An array type is known by its element type pointing back at it: the element of _int4 is int4,
  // whose typarray is _int4. Such types are left out unless the pattern asks for them.
  if (!typePattern || !typePattern->withArrays) {
    conditions.push_back(
        "NOT EXISTS (SELECT 1 FROM pg_catalog.pg_type el"
        " WHERE el.oid = t.typelem AND el.typarray = t.oid)");
  }
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  std::string error;
  if (typePattern) {
    // The pattern's error is taken over together with its conditions and is checked below before
    // the query is run.
    error = typePattern->error;
    conditions.insert(conditions.end(), typePattern->conditions.begin(),
                      typePattern->conditions.end());
  } else {
    // Without a pattern only types visible on the search path are listed; with one, its own
    // conditions decide.
    conditions.push_back("pg_catalog.pg_type_is_visible(t.oid)");
  }
  if (!error.empty()) return describeError(request.command, error);
  sql += whereClause(conditions) + "\nORDER BY 1, 2";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  return framedOutcome(request.command, std::move(*rows), "List of data types");
}

Outcome listRoles(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // The loop below reads these columns by number: 0 name, 1 superuser, 2 inherit, 3 create role, 4
  // create database, 5 login, 6 connection limit, 7 password expiry, 8 memberships, 9 replication,
  // 10 bypass RLS. A column put in between shifts all that follow. Booleans cast to text arrive as
  // "true" or "false", which isTrue reads.
  std::string sql =
      "SELECT r.rolname, r.rolsuper::pg_catalog.text, r.rolinherit::pg_catalog.text,\n"
      "  r.rolcreaterole::pg_catalog.text, r.rolcreatedb::pg_catalog.text,"
      " r.rolcanlogin::pg_catalog.text,\n"
      "  r.rolconnlimit::pg_catalog.text, r.rolvaliduntil::pg_catalog.text,\n"
      "  ARRAY(SELECT b.rolname FROM pg_catalog.pg_auth_members m"
      " JOIN pg_catalog.pg_roles b ON m.roleid = b.oid WHERE m.member = r.oid)"
      "::pg_catalog.text,\n"
      "  r.rolreplication::pg_catalog.text, r.rolbypassrls::pg_catalog.text";
  // Becomes column 11 and exists only in the verbose form, so the row below may read it only under
  // the same flag.
  if (request.verbose) sql += ",\n  pg_catalog.shobj_description(r.oid, 'pg_authid')";
  sql += "\nFROM pg_catalog.pg_roles r";
  std::vector<std::string> conditions;
  // Hides the server's predefined roles, such as pg_monitor, whose names start with pg_.
  if (!request.system && !pattern) conditions.push_back("r.rolname !~ '^pg_'");
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::Global, databaseOf(catalog, pattern), "",
                         "r.rolname", "", "", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  sql += whereClause(conditions) + "\nORDER BY 1";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();

  // The attributes are words psql puts together from the flags.
  CatalogRows shown;
  // These headings are made here and not by the server, so the columns have no type to name.
  shown.columns = {Column{"Role name", std::nullopt}, Column{"Attributes", std::nullopt},
                   Column{"Member of", std::nullopt}};
  if (request.verbose) shown.columns.push_back(Column{"Description", std::nullopt});
  for (size_t r = 0; r < rows->size(); ++r) {
    std::string attributes;
    // Puts ", " between words but not before the first, so one flag gives "Superuser" and two give
    // "Superuser, Create role".
    auto attribute = [&attributes](const char* word) {
      if (!attributes.empty()) attributes += ", ";
      attributes += word;
    };
    if (rows->isTrue(r, 1)) attribute("Superuser");
    // Inheritance and, below, login are named when missing, while the other flags are named when
    // set.
    if (!rows->isTrue(r, 2)) attribute("No inheritance");
    if (rows->isTrue(r, 3)) attribute("Create role");
    if (rows->isTrue(r, 4)) attribute("Create DB");
    if (!rows->isTrue(r, 5)) attribute("Cannot login");
    if (rows->isTrue(r, 9)) attribute("Replication");
    if (rows->isTrue(r, 10)) attribute("Bypass RLS");
    // The server stores -1 for no limit, and then nothing is written. 0 and 1 have their own
    // wording, so the plural is used from 2 on.
    const int limit = std::atoi(rows->text(r, 6).c_str());
    if (limit >= 0) {
      // Limit and expiry each start a new line of the cell: a superuser with a limit of 5 shows
      // "Superuser", then "5 connections" below. The test avoids an empty first line for a role
      // without attributes.
      if (!attributes.empty()) attributes += '\n';
      attributes += limit == 0   ? std::string("No connections")
                    : limit == 1 ? std::string("1 connection")
                                 : std::to_string(limit) + " connections";
    }
    // text() gives "" for NULL, so a password without an expiry adds no line.
    if (!rows->text(r, 7).empty()) {
      if (!attributes.empty()) attributes += '\n';
      attributes += "Password valid until " + rows->text(r, 7);
    }
    // The name and the memberships are copied as whole cells, so a NULL would stay a NULL. The
    // cells must follow the order of shown.columns.
    std::vector<Cell> row = {rows->rows[r][0], Cell::textValue(attributes), rows->rows[r][8]};
    if (request.verbose) row.push_back(rows->rows[r][11]);
    shown.rows.push_back(std::move(row));
  }
  // The last argument turns the row-count footer off for this list.
  return framedOutcome(request.command, std::move(shown), "List of roles", false);
}

Outcome listExtensions(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // Object ids are unique only within one catalog, so the description is also matched on classoid;
  // otherwise a comment on some other object with the same id could be joined in. The left joins
  // keep an extension that has no comment.
  std::string sql =
      "SELECT e.extname AS \"Name\", e.extversion AS \"Version\", n.nspname AS \"Schema\","
      " c.description AS \"Description\""
      "\nFROM pg_catalog.pg_extension e"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace"
      "\n  LEFT JOIN pg_catalog.pg_description c ON c.objoid = e.oid"
      " AND c.classoid = 'pg_catalog.pg_extension'::pg_catalog.regclass";
  std::string error;
  // Installed extensions have no system filter, so without a pattern the whole catalog table is
  // listed.
  std::vector<std::string> conditions = patternConditions(
      pattern, PatternShape::Global, databaseOf(catalog, pattern), "", "e.extname", "", "", &error);
  if (!error.empty()) return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of installed extensions");
}

Outcome listDatabases(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT d.datname AS \"Name\",\n"
      "  pg_catalog.pg_get_userbyid(d.datdba) AS \"Owner\",\n"
      "  pg_catalog.pg_encoding_to_char(d.encoding) AS \"Encoding\",\n"
      "  d.datcollate AS \"Collate\",\n"
      "  d.datctype AS \"Ctype\",\n";
  // The locale columns psql 15 shows (for an older server, as libc's); from 17
  // on the server keeps the ICU locale in datlocale (and knows a builtin provider).
  if (version >= 170000) {
    // The newest version is tested first, because 17 also passes the test for 15 but no longer has
    // the column daticulocale, and naming it would fail the whole query.
    sql +=
        "  d.datlocale AS \"ICU Locale\",\n"
        "  CASE d.datlocprovider WHEN 'c' THEN 'libc' WHEN 'i' THEN 'icu'"
        " WHEN 'b' THEN 'builtin' END AS \"Locale Provider\",\n";
  } else if (version >= 150000) {
    // Versions 15 and 16 land here: 160004 is below 170000 and not below 150000.
    sql +=
        "  d.daticulocale AS \"ICU Locale\",\n"
        "  CASE d.datlocprovider WHEN 'c' THEN 'libc' WHEN 'i' THEN 'icu'"
        " END AS \"Locale Provider\",\n";
  } else {
    // Older servers have neither column, so constants fill them and the list has the same headings
    // everywhere. A version that could not be read is 0 and comes here too, which avoids naming a
    // column that may not exist.
    sql += "  NULL AS \"ICU Locale\",\n  'libc' AS \"Locale Provider\",\n";
  }
  sql += "  " + aclColumn("d.datacl");
  if (request.verbose) {
    // Asking for the size of a database one may not connect to can raise an error and lose the
    // whole list, so the privilege is tested first and "No Access" shown instead. Descriptions of
    // databases are kept in the shared catalog, hence shobj_description.
    sql +=
        ",\n  CASE WHEN pg_catalog.has_database_privilege(d.datname, 'CONNECT')"
        " THEN pg_catalog.pg_size_pretty(pg_catalog.pg_database_size(d.datname))"
        " ELSE 'No Access' END AS \"Size\""
        ",\n  t.spcname AS \"Tablespace\""
        ",\n  pg_catalog.shobj_description(d.oid, 'pg_database') AS \"Description\"";
  }
  sql += "\nFROM pg_catalog.pg_database d";
  // The tablespace is needed by the verbose columns only; this test must match the one above,
  // which names t.spcname.
  if (request.verbose) sql += "\n  JOIN pg_catalog.pg_tablespace t ON d.dattablespace = t.oid";
  std::string error;
  std::vector<std::string> conditions = patternConditions(
      pattern, PatternShape::Global, databaseOf(catalog, pattern), "", "d.datname", "", "", &error);
  if (!error.empty()) return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of databases");
}

Outcome listPrivileges(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  // The last two columns pack several rows into one cell. Column privileges give the column's
  // name, a colon and its grants indented below. A policy gives its name, "(RESTRICTIVE)" if it is
  // so, its command letter unless '*' for all, then (u) for the USING expression, (c) for the WITH
  // CHECK one and "to:" with the roles. Roles of {0} mean PUBLIC and are not written.
  std::string sql =
      "SELECT n.nspname AS \"Schema\", c.relname AS \"Name\",\n"
      "  CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view'"
      " WHEN 'm' THEN 'materialized view' WHEN 'S' THEN 'sequence'"
      " WHEN 'f' THEN 'foreign table' WHEN 'p' THEN 'partitioned table' END AS \"Type\",\n  " +
      aclColumn("c.relacl") +
      ",\n  pg_catalog.array_to_string(ARRAY(SELECT attname || E':\\n  ' ||"
      " pg_catalog.array_to_string(attacl, E'\\n  ') FROM pg_catalog.pg_attribute a"
      " WHERE attrelid = c.oid AND NOT attisdropped AND attacl IS NOT NULL), E'\\n')"
      " AS \"Column privileges\",\n"
      "  pg_catalog.array_to_string(ARRAY(SELECT polname || CASE WHEN NOT polpermissive"
      " THEN E' (RESTRICTIVE)' ELSE '' END || CASE WHEN polcmd != '*' THEN E' (' ||"
      " polcmd::pg_catalog.text || E'):' ELSE E':' END || CASE WHEN polqual IS NOT NULL THEN"
      " E'\\n  (u): ' || pg_catalog.pg_get_expr(polqual, polrelid) ELSE E'' END ||"
      " CASE WHEN polwithcheck IS NOT NULL THEN E'\\n  (c): ' ||"
      " pg_catalog.pg_get_expr(polwithcheck, polrelid) ELSE E'' END || CASE WHEN polroles <>"
      " '{0}' THEN E'\\n  to: ' || pg_catalog.array_to_string(ARRAY(SELECT rolname FROM"
      " pg_catalog.pg_roles WHERE oid = ANY (polroles) ORDER BY 1), E', ') ELSE E'' END FROM"
      " pg_catalog.pg_policy pol WHERE polrelid = c.oid), E'\\n') AS \"Policies\""
      "\nFROM pg_catalog.pg_class c"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace";
  static_cast<void>(version);
  // Only kinds that carry privileges of their own are listed; indexes and TOAST tables are not
  // among them.
  std::vector<std::string> conditions = {"c.relkind IN ('r','v','m','S','f','p')"};
  // S or a pattern lifts this filter on schemas whose names start with pg_.
  if (!request.system && !pattern) conditions.push_back("n.nspname !~ '^pg_'");
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "c.relname", "", "pg_catalog.pg_table_is_visible(c.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  sql += whereClause(conditions) + "\nORDER BY 1, 2";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  // No matching relation gives an empty table here, not the message listRelations leaves.
  return framedOutcome(request.command, std::move(*rows), "Access privileges");
}

Outcome listTablespaces(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // The location is empty for the built-in tablespaces pg_default and pg_global, which lie inside
  // the data directory.
  std::string sql =
      "SELECT t.spcname AS \"Name\", pg_catalog.pg_get_userbyid(t.spcowner) AS \"Owner\",\n"
      "  pg_catalog.pg_tablespace_location(t.oid) AS \"Location\"";
  if (request.verbose) {
    // Tablespaces are shared by all databases of a server, so their comments are read with
    // shobj_description.
    sql += ",\n  " + aclColumn("t.spcacl") +
           ",\n  t.spcoptions AS \"Options\""
           ",\n  pg_catalog.pg_size_pretty(pg_catalog.pg_tablespace_size(t.oid)) AS \"Size\""
           ",\n  pg_catalog.shobj_description(t.oid, 'pg_tablespace') AS \"Description\"";
  }
  sql += "\nFROM pg_catalog.pg_tablespace t";
  std::string error;
  std::vector<std::string> conditions = patternConditions(
      pattern, PatternShape::Global, databaseOf(catalog, pattern), "", "t.spcname", "", "", &error);
  if (!error.empty()) return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of tablespaces");
}

Outcome listDomains(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // The collation is shown only where it differs from the base type's, and is NULL otherwise.
  // "Nullable" is NULL unless the domain is NOT NULL. Several constraints are joined with blanks
  // in the order of their ids, so a domain with two checks still takes one row.
  std::string sql =
      "SELECT n.nspname AS \"Schema\", t.typname AS \"Name\",\n"
      "  pg_catalog.format_type(t.typbasetype, t.typtypmod) AS \"Type\",\n"
      "  (SELECT c.collname FROM pg_catalog.pg_collation c, pg_catalog.pg_type bt"
      " WHERE c.oid = t.typcollation AND bt.oid = t.typbasetype"
      " AND t.typcollation <> bt.typcollation) AS \"Collation\",\n"
      "  CASE WHEN t.typnotnull THEN 'not null' END AS \"Nullable\",\n"
      "  t.typdefault AS \"Default\",\n"
      "  pg_catalog.array_to_string(ARRAY(SELECT pg_catalog.pg_get_constraintdef(r.oid, true)"
      " FROM pg_catalog.pg_constraint r WHERE t.oid = r.contypid ORDER BY r.oid), ' ')"
      " AS \"Check\"";
  if (request.verbose) {
    sql += ",\n  " + aclColumn("t.typacl") +
           ",\n  pg_catalog.obj_description(t.oid, 'pg_type') AS \"Description\"";
  }
  sql +=
      "\nFROM pg_catalog.pg_type t"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace";
  // Domains share pg_type with all other types; typtype 'd' picks them out and must stay whatever
  // the pattern adds.
  std::vector<std::string> conditions = {"t.typtype = 'd'"};
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  std::string error;
  // Visibility is tested with the function for types, since a domain is a row of pg_type and t.oid
  // is no relation's id.
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "t.typname", "", "pg_catalog.pg_type_is_visible(t.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  sql += whereClause(conditions) + "\nORDER BY 1, 2";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  return framedOutcome(request.command, std::move(*rows), "List of domains");
}

}  // namespace pgshell
