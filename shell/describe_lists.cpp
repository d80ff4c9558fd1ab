// Object lists from the catalogs, laid out as psql 15 lays them out.
#include "shell/describe_lists.h"

#include "shell/describe_pattern.h"

namespace pgshell {

namespace {
// The schemas a list leaves out unless S or a pattern asks for them.
const char* userSchemasOnly =
    "n.nspname <> 'pg_catalog' AND n.nspname !~ '^pg_toast' AND n.nspname <> 'information_schema'";

const std::optional<std::string> firstPattern(const DescribeRequest& request) {
  if (request.patterns.empty()) return std::nullopt;
  return request.patterns[0];
}

// An ACL column as psql shows it: one grant per line.
std::string aclColumn(const std::string& column) {
  return "pg_catalog.array_to_string(" + column + ", E'\\n') AS \"Access privileges\"";
}
// The session's database, which a db.schema.name pattern must name; not
// asked for without a pattern.
std::string databaseOf(Catalog& catalog, const std::optional<std::string>& pattern) {
  return pattern ? catalog.databaseName() : std::string();
}

// A list's query with its conditions, ordered by its first column, framed under its title.
Outcome orderedList(Catalog& catalog, const DescribeRequest& request, std::string sql,
                    const std::vector<std::string>& conditions, const std::string& title) {
  sql += whereClause(conditions) + "\nORDER BY 1";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  return framedOutcome(request.command, std::move(*rows), title);
}
}  // namespace

std::string whereClause(const std::vector<std::string>& conditions) {
  std::string out;
  for (const std::string& condition : conditions)
    out += (out.empty() ? "\nWHERE " : "\n  AND ") + condition;
  return out;
}

Outcome listRelations(Catalog& catalog, const DescribeRequest& request, const std::string& kinds) {
  const int version = catalog.serverVersion();
  const bool tables = kinds.find('t') != std::string::npos;
  const bool indexes = kinds.find('i') != std::string::npos;
  const bool views = kinds.find('v') != std::string::npos;
  const bool matViews = kinds.find('m') != std::string::npos;
  const bool sequences = kinds.find('s') != std::string::npos;
  const bool foreign = kinds.find('E') != std::string::npos;
  const std::optional<std::string> pattern = firstPattern(request);

  std::string sql =
      "SELECT n.nspname AS \"Schema\", c.relname AS \"Name\",\n"
      "  CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view'"
      " WHEN 'm' THEN 'materialized view' WHEN 'i' THEN 'index' WHEN 'S' THEN 'sequence'"
      " WHEN 't' THEN 'TOAST table' WHEN 'f' THEN 'foreign table'"
      " WHEN 'p' THEN 'partitioned table' WHEN 'I' THEN 'partitioned index' END AS \"Type\",\n"
      "  pg_catalog.pg_get_userbyid(c.relowner) AS \"Owner\"";
  if (indexes) sql += ",\n  c2.relname AS \"Table\"";
  if (request.verbose) {
    sql +=
        ",\n  CASE c.relpersistence WHEN 'p' THEN 'permanent' WHEN 't' THEN 'temporary'"
        " WHEN 'u' THEN 'unlogged' END AS \"Persistence\"";
    if (version >= 120000 && (tables || matViews || indexes))
      sql += ",\n  am.amname AS \"Access method\"";
    sql +=
        ",\n  pg_catalog.pg_size_pretty(pg_catalog.pg_table_size(c.oid)) AS \"Size\""
        ",\n  pg_catalog.obj_description(c.oid, 'pg_class') AS \"Description\"";
  }
  sql +=
      "\nFROM pg_catalog.pg_class c"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace";
  if (request.verbose && version >= 120000 && (tables || matViews || indexes))
    sql += "\n  LEFT JOIN pg_catalog.pg_am am ON am.oid = c.relam";
  if (indexes) {
    sql +=
        "\n  LEFT JOIN pg_catalog.pg_index i ON i.indexrelid = c.oid"
        "\n  LEFT JOIN pg_catalog.pg_class c2 ON i.indrelid = c2.oid";
  }
  std::string relkinds;
  auto add = [&relkinds](const char* kind) {
    relkinds += (relkinds.empty() ? "'" : ",'") + std::string(kind) + "'";
  };
  if (tables) {
    add("r");
    add("p");
    if (request.system || pattern) add("t");
  }
  if (views) add("v");
  if (matViews) add("m");
  if (indexes) {
    add("i");
    add("I");
  }
  if (sequences) add("S");
  if (request.system || pattern) add("s");  // special relations of old servers
  if (foreign) add("f");
  std::vector<std::string> conditions = {"c.relkind IN (" + relkinds + ")"};
  if (!request.system && !pattern) conditions.push_back(userSchemasOnly);
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "c.relname", "", "pg_catalog.pg_table_is_visible(c.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  sql += whereClause(conditions) + "\nORDER BY 1, 2";

  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  if (rows->size() == 0) {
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
    sql += ",\n  " + aclColumn("n.nspacl") +
           ",\n  pg_catalog.obj_description(n.oid, 'pg_namespace') AS \"Description\"";
  }
  sql += "\nFROM pg_catalog.pg_namespace n";
  std::vector<std::string> conditions;
  if (!request.system && !pattern)
    conditions.push_back("n.nspname !~ '^pg_' AND n.nspname <> 'information_schema'");
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::Schema, databaseOf(catalog, pattern), "",
                         "n.nspname", "", "", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of schemas");
}

Outcome listFunctions(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT n.nspname AS \"Schema\", p.proname AS \"Name\",\n"
      "  pg_catalog.pg_get_function_result(p.oid) AS \"Result data type\",\n"
      "  pg_catalog.pg_get_function_arguments(p.oid) AS \"Argument data types\",\n";
  if (version >= 110000) {
    sql +=
        "  CASE p.prokind WHEN 'a' THEN 'agg' WHEN 'w' THEN 'window' WHEN 'p' THEN 'proc'"
        " ELSE 'func' END AS \"Type\"";
  } else {
    sql +=
        "  CASE WHEN p.proisagg THEN 'agg' WHEN p.proiswindow THEN 'window'"
        " WHEN p.prorettype = 'pg_catalog.trigger'::pg_catalog.regtype THEN 'trigger'"
        " ELSE 'func' END AS \"Type\"";
  }
  if (request.verbose) {
    sql +=
        ",\n  CASE WHEN p.provolatile = 'i' THEN 'immutable' WHEN p.provolatile = 's'"
        " THEN 'stable' WHEN p.provolatile = 'v' THEN 'volatile' END AS \"Volatility\""
        ",\n  CASE WHEN p.proparallel = 'r' THEN 'restricted' WHEN p.proparallel = 's'"
        " THEN 'safe' WHEN p.proparallel = 'u' THEN 'unsafe' END AS \"Parallel\""
        ",\n  pg_catalog.pg_get_userbyid(p.proowner) AS \"Owner\""
        ",\n  CASE WHEN p.prosecdef THEN 'definer' ELSE 'invoker' END AS \"Security\""
        ",\n  " +
        aclColumn("p.proacl") +
        ",\n  l.lanname AS \"Language\""
        ",\n  p.prosrc AS \"Source code\""
        ",\n  pg_catalog.obj_description(p.oid, 'pg_proc') AS \"Description\"";
  }
  sql +=
      "\nFROM pg_catalog.pg_proc p"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace";
  if (request.verbose) sql += "\n  LEFT JOIN pg_catalog.pg_language l ON l.oid = p.prolang";
  std::vector<std::string> conditions;
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "p.proname", "", "pg_catalog.pg_function_is_visible(p.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  sql += whereClause(conditions) + "\nORDER BY 1, 2, 4";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  return framedOutcome(request.command, std::move(*rows), "List of functions");
}

namespace {
// A \dT pattern as psql reads it: the SQL spellings int, decimal and float
// stand for their catalog names, and a trailing [] asks for array types (by
// the element's name with a leading _, or the array's written name).
struct TypePattern {
  std::string catalogName;  // for t.typname
  std::string writtenName;  // for format_type
  bool arrays = false;      // ends with [] (the element's name then matches)
  bool withArrays = false;  // holds [] anywhere: array types are listed too
};

TypePattern typePatternOf(const std::string& pattern) {
  TypePattern out;
  std::string base = pattern;
  out.arrays = base.size() > 2 && base.compare(base.size() - 2, 2, "[]") == 0;
  out.withArrays = base.find("[]") != std::string::npos;
  if (out.arrays) base.resize(base.size() - 2);
  // Only a whole pattern of one of these words, unquoted, is read as its catalog name.
  std::string mapped;
  if (base.find_first_of("\".") == std::string::npos) {
    std::string name = base;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::pair<const char*, const char*> spellings[] = {
        {"int", "integer"}, {"decimal", "numeric"}, {"float", "double precision"}};
    for (const auto& [typed, catalogName] : spellings)
      if (name == typed) mapped = catalogName;
  }
  // Any other [] outside quotes is taken as written, not as a bracket expression.
  std::string literal;
  bool quoted = false;
  for (size_t at = 0; at < base.size(); ++at) {
    if (base[at] == '"') quoted = !quoted;
    if (!quoted && base.compare(at, 2, "[]") == 0) {
      literal += "\"[]\"";
      ++at;
    } else {
      literal += base[at];
    }
  }
  // An array's catalog name is its element's with a leading _, in the schema written.
  const size_t dot =
      quoted || literal.find('"') != std::string::npos ? std::string::npos : literal.rfind('.');
  const size_t nameAt = dot == std::string::npos ? 0 : dot + 1;
  out.catalogName = out.arrays ? literal.substr(0, nameAt) + "_" + literal.substr(nameAt) : literal;
  if (!mapped.empty()) {
    out.writtenName = out.arrays ? "\"" + mapped + "[]\"" : mapped;
  } else {
    out.writtenName = out.arrays ? literal + "\"[]\"" : literal;
  }
  return out;
}
}  // namespace

Outcome listTypes(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT n.nspname AS \"Schema\",\n"
      "  pg_catalog.format_type(t.oid, NULL) AS \"Name\",\n";
  if (request.verbose) {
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
  const std::optional<TypePattern> typePattern =
      pattern ? std::optional<TypePattern>(typePatternOf(*pattern)) : std::nullopt;
  std::vector<std::string> conditions = {
      "(t.typrelid = 0 OR (SELECT c.relkind = 'c' FROM pg_catalog.pg_class c"
      " WHERE c.oid = t.typrelid))"};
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
  const std::optional<std::string> catalogName =
      typePattern ? std::optional<std::string>(typePattern->catalogName) : std::nullopt;
  const std::string nameColumn = "t.typname";
  for (std::string& condition : patternConditions(
           catalogName, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
           nameColumn, "", "pg_catalog.pg_type_is_visible(t.oid)", &error)) {
    // The name may also match as written (format_type), by its own expression.
    const std::optional<std::string> written =
        typePattern ? readNamePattern(typePattern->writtenName).name : std::nullopt;
    if (written && condition.rfind(nameColumn + " ", 0) == 0) {
      condition = "(" + condition + "\n        OR pg_catalog.format_type(t.oid, NULL)" +
                  " OPERATOR(pg_catalog.~) " + sqlLiteral(*written) +
                  " COLLATE pg_catalog.default)";
    }
    conditions.push_back(std::move(condition));
  }
  if (!error.empty()) return describeError(request.command, error);
  sql += whereClause(conditions) + "\nORDER BY 1, 2";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  return framedOutcome(request.command, std::move(*rows), "List of data types");
}

Outcome listRoles(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT r.rolname, r.rolsuper::pg_catalog.text, r.rolinherit::pg_catalog.text,\n"
      "  r.rolcreaterole::pg_catalog.text, r.rolcreatedb::pg_catalog.text,"
      " r.rolcanlogin::pg_catalog.text,\n"
      "  r.rolconnlimit::pg_catalog.text, r.rolvaliduntil::pg_catalog.text,\n"
      "  ARRAY(SELECT b.rolname FROM pg_catalog.pg_auth_members m"
      " JOIN pg_catalog.pg_roles b ON m.roleid = b.oid WHERE m.member = r.oid)"
      "::pg_catalog.text,\n"
      "  r.rolreplication::pg_catalog.text, r.rolbypassrls::pg_catalog.text";
  if (request.verbose) sql += ",\n  pg_catalog.shobj_description(r.oid, 'pg_authid')";
  sql += "\nFROM pg_catalog.pg_roles r";
  std::vector<std::string> conditions;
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
  shown.columns = {Column{"Role name", std::nullopt}, Column{"Attributes", std::nullopt},
                   Column{"Member of", std::nullopt}};
  if (request.verbose) shown.columns.push_back(Column{"Description", std::nullopt});
  for (size_t r = 0; r < rows->size(); ++r) {
    std::string attributes;
    auto attribute = [&attributes](const char* word) {
      if (!attributes.empty()) attributes += ", ";
      attributes += word;
    };
    if (rows->isTrue(r, 1)) attribute("Superuser");
    if (!rows->isTrue(r, 2)) attribute("No inheritance");
    if (rows->isTrue(r, 3)) attribute("Create role");
    if (rows->isTrue(r, 4)) attribute("Create DB");
    if (!rows->isTrue(r, 5)) attribute("Cannot login");
    if (rows->isTrue(r, 9)) attribute("Replication");
    if (rows->isTrue(r, 10)) attribute("Bypass RLS");
    const int limit = std::atoi(rows->text(r, 6).c_str());
    if (limit >= 0) {
      if (!attributes.empty()) attributes += '\n';
      attributes += limit == 0   ? std::string("No connections")
                    : limit == 1 ? std::string("1 connection")
                                 : std::to_string(limit) + " connections";
    }
    if (!rows->text(r, 7).empty()) {
      if (!attributes.empty()) attributes += '\n';
      attributes += "Password valid until " + rows->text(r, 7);
    }
    std::vector<Cell> row = {rows->rows[r][0], Cell::textValue(attributes), rows->rows[r][8]};
    if (request.verbose) row.push_back(rows->rows[r][11]);
    shown.rows.push_back(std::move(row));
  }
  return framedOutcome(request.command, std::move(shown), "List of roles", false);
}

Outcome listExtensions(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT e.extname AS \"Name\", e.extversion AS \"Version\", n.nspname AS \"Schema\","
      " c.description AS \"Description\""
      "\nFROM pg_catalog.pg_extension e"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace"
      "\n  LEFT JOIN pg_catalog.pg_description c ON c.objoid = e.oid"
      " AND c.classoid = 'pg_catalog.pg_extension'::pg_catalog.regclass";
  std::string error;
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
    sql +=
        "  d.datlocale AS \"ICU Locale\",\n"
        "  CASE d.datlocprovider WHEN 'c' THEN 'libc' WHEN 'i' THEN 'icu'"
        " WHEN 'b' THEN 'builtin' END AS \"Locale Provider\",\n";
  } else if (version >= 150000) {
    sql +=
        "  d.daticulocale AS \"ICU Locale\",\n"
        "  CASE d.datlocprovider WHEN 'c' THEN 'libc' WHEN 'i' THEN 'icu'"
        " END AS \"Locale Provider\",\n";
  } else {
    sql += "  NULL AS \"ICU Locale\",\n  'libc' AS \"Locale Provider\",\n";
  }
  sql += "  " + aclColumn("d.datacl");
  if (request.verbose) {
    sql +=
        ",\n  CASE WHEN pg_catalog.has_database_privilege(d.datname, 'CONNECT')"
        " THEN pg_catalog.pg_size_pretty(pg_catalog.pg_database_size(d.datname))"
        " ELSE 'No Access' END AS \"Size\""
        ",\n  t.spcname AS \"Tablespace\""
        ",\n  pg_catalog.shobj_description(d.oid, 'pg_database') AS \"Description\"";
  }
  sql += "\nFROM pg_catalog.pg_database d";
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
  std::vector<std::string> conditions = {"c.relkind IN ('r','v','m','S','f','p')"};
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
  return framedOutcome(request.command, std::move(*rows), "Access privileges");
}

Outcome listTablespaces(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT t.spcname AS \"Name\", pg_catalog.pg_get_userbyid(t.spcowner) AS \"Owner\",\n"
      "  pg_catalog.pg_tablespace_location(t.oid) AS \"Location\"";
  if (request.verbose) {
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
  std::vector<std::string> conditions = {"t.typtype = 'd'"};
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  std::string error;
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
