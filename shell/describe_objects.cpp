// Lists of the catalog's other objects, laid out as psql 15 lays them out.
#include "shell/describe_objects.h"

#include "shell/describe_lists.h"
#include "shell/describe_pattern.h"

namespace pgshell {

namespace {
// Holds only where the query joins pg_catalog.pg_namespace under the alias n, so a list that uses
// it must keep that alias. It is added when request.system is off and no pattern was given: a
// pattern may well name a system schema, and this condition would then empty the list.
const char* notSystemSchemas = "n.nspname <> 'pg_catalog' AND n.nspname <> 'information_schema'";

// The pattern's conditions added to `conditions`; false (with psql's words
// in `error`) when the pattern cannot be read.
bool addPattern(Catalog& catalog, const std::optional<std::string>& pattern, PatternShape shape,
                const std::string& schemaColumn, const std::string& nameColumn,
                const std::string& altName, const std::string& visibility,
                std::vector<std::string>& conditions, std::string& error) {
  // The new conditions go after those already in the vector, so a caller can put its own filters
  // in first. Each string is moved out of the returned vector, which is not used again.
  for (std::string& condition :
       patternConditions(pattern, shape, databaseOf(catalog, pattern), schemaColumn, nameColumn,
                         altName, visibility, &error))
    conditions.push_back(std::move(condition));
  // Success is judged by `error` alone, so it must be empty on entry: text left from an earlier
  // call would make a good pattern look bad. Callers with two patterns share one `error` and stop
  // at the first false. On false the vector may already have grown, and callers drop it by
  // returning.
  return error.empty();
}

// Gives one select column with no comma on either side; the caller writes the separator. The
// catalog's name is needed because an oid is unique only within its own catalog. For example,
// ("c.oid", "pg_cast") gives pg_catalog.obj_description(c.oid, 'pg_cast') AS "Description". Both
// arguments are pasted into the SQL as they are, so they must be fixed expressions and names.
std::string description(const std::string& oid, const std::string& catalogName) {
  return "pg_catalog.obj_description(" + oid + ", '" + catalogName + "') AS \"Description\"";
}
}  // namespace

// Works in two stages: one query finds the extensions, then one query for each lists its members.
// An Outcome holds a single table, so all tables but the last are appended to `before` and the
// last is returned. With three matching extensions `before` gains two, to be shown first and in
// that order.
Outcome listExtensionObjects(Catalog& catalog, const DescribeRequest& request,
                             std::vector<Outcome>& before) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "e.extname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  // Column 0, the name, sets the order of the tables and goes into their titles; column 1, the
  // oid, only selects the members below.
  std::optional<CatalogRows> extensions =
      catalog.query("SELECT e.extname, e.oid FROM pg_catalog.pg_extension e" +
                    whereClause(conditions) + "\nORDER BY 1");
  if (!extensions) return catalog.failure();
  // Besides giving the message, this return guarantees that the loop below runs at least once and
  // so reaches its own return.
  if (extensions->size() == 0) {
    return notFound(request.command,
                    pattern ? "Did not find any extension named \"" + *pattern + "\"."
                            : std::string("Did not find any extensions."),
                    true);
  }
  for (size_t i = 0; i < extensions->size(); ++i) {
    // Membership is recorded in pg_depend as a row of type 'e' pointing from the member to the
    // extension. Both refclassid and refobjid are tested, since an object in another catalog may
    // have the same oid. The final 0 in pg_describe_object asks for the object as a whole, not one
    // of its columns.
    std::optional<CatalogRows> members = catalog.query(
        "SELECT pg_catalog.pg_describe_object(classid, objid, 0) AS \"Object description\""
        "\nFROM pg_catalog.pg_depend"
        "\nWHERE refclassid = 'pg_catalog.pg_extension'::pg_catalog.regclass"
        " AND refobjid = " +
        extensions->text(i, 1) + " AND deptype = 'e'\nORDER BY 1");
    // A failure partway ends the command, but the tables already placed in `before` stay there.
    if (!members) return catalog.failure();
    Outcome shown = framedOutcome(request.command, std::move(*members),
                                  "Objects in extension \"" + extensions->text(i, 0) + "\"");
    // The comparison is written as i + 1 == size, so the last table is handed back rather than
    // pushed, and no table appears twice.
    if (i + 1 == extensions->size()) return shown;
    before.push_back(std::move(shown));
  }
  return catalog.failure();  // not reached: the loop returns with the last extension
}

Outcome listConversions(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT n.nspname AS \"Schema\", c.conname AS \"Name\",\n"
      "  pg_catalog.pg_encoding_to_char(c.conforencoding) AS \"Source\",\n"
      "  pg_catalog.pg_encoding_to_char(c.contoencoding) AS \"Destination\",\n"
      "  CASE WHEN c.condefault THEN 'yes' ELSE 'no' END AS \"Default?\"";
  // Optional columns have to be added before the FROM text below. Being last in the select list,
  // this one leaves the sort positions 1 and 2 on schema and name.
  if (request.verbose) sql += ",\n  " + description("c.oid", "pg_conversion");
  sql +=
      "\nFROM pg_catalog.pg_conversion c"
      "\n  JOIN pg_catalog.pg_namespace n ON n.oid = c.connamespace";
  std::vector<std::string> conditions;
  // Conversions that come with the server live in pg_catalog, so a plain listing shows only those
  // in other schemas.
  if (!request.system && !pattern) conditions.push_back(notSystemSchemas);
  std::string error;
  if (!addPattern(catalog, pattern, PatternShape::InSchema, "n.nspname", "c.conname", "",
                  "pg_catalog.pg_conversion_is_visible(c.oid)", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of conversions", "1, 2");
}

Outcome listCasts(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // castmethod 'b' and 'i' are casts that need no function, so the Function column gets a fixed
  // phrase for them and the function's name otherwise. For castcontext, 'e' means explicit only
  // and reads "no", 'a' reads "in assignment", and the remaining value reads "yes".
  std::string sql =
      "SELECT pg_catalog.format_type(castsource, NULL) AS \"Source type\",\n"
      "  pg_catalog.format_type(casttarget, NULL) AS \"Target type\",\n"
      "  CASE WHEN c.castmethod = 'b' THEN '(binary coercible)'"
      " WHEN c.castmethod = 'i' THEN '(with inout)' ELSE p.proname END AS \"Function\",\n"
      "  CASE WHEN c.castcontext = 'e' THEN 'no' WHEN c.castcontext = 'a' THEN 'in assignment'"
      " ELSE 'yes' END AS \"Implicit?\"";
  if (request.verbose) sql += ",\n  " + description("c.oid", "pg_cast");
  // pg_proc must be a LEFT JOIN: a cast without a function has castfunc 0, which matches no row,
  // and an inner join would drop it from the list. The type and schema joins come twice, once for
  // each side of the cast, to give the pattern conditions their columns.
  sql +=
      "\nFROM pg_catalog.pg_cast c LEFT JOIN pg_catalog.pg_proc p ON c.castfunc = p.oid"
      "\n  LEFT JOIN pg_catalog.pg_type ts ON c.castsource = ts.oid"
      "\n  LEFT JOIN pg_catalog.pg_namespace ns ON ns.oid = ts.typnamespace"
      "\n  LEFT JOIN pg_catalog.pg_type tt ON c.casttarget = tt.oid"
      "\n  LEFT JOIN pg_catalog.pg_namespace nt ON nt.oid = tt.typnamespace";
  // The pattern names either side of the cast, by catalog or written name.
  std::vector<std::string> source, target;
  std::string error;
  // The same pattern is read twice, against the source type and against the target type. The
  // results stay in separate vectors because conditions within one side must all hold, while
  // either side is enough.
  if (!addPattern(catalog, pattern, PatternShape::InSchema, "ns.nspname", "ts.typname",
                  "pg_catalog.format_type(ts.oid, NULL)", "pg_catalog.pg_type_is_visible(ts.oid)",
                  source, error) ||
      !addPattern(catalog, pattern, PatternShape::InSchema, "nt.nspname", "tt.typname",
                  "pg_catalog.format_type(tt.oid, NULL)", "pg_catalog.pg_type_is_visible(tt.oid)",
                  target, error))
    return describeError(request.command, error);
  // Joins one side's conditions with AND, so "a" and "b" become "a AND b". An empty side becomes
  // "true", because empty parentheses would not be valid SQL.
  auto joined = [](const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : " AND ") + part;
    return out.empty() ? std::string("true") : out;
  };
  // The whole OR is one condition inside its own parentheses, so it stays a unit in the WHERE
  // clause. With both sides empty it reads ((true) OR (true)) and keeps every cast.
  const std::vector<std::string> conditions = {"((" + joined(source) + ")\n   OR (" +
                                               joined(target) + "))"};
  return orderedList(catalog, request, sql, conditions, "List of casts", "1, 2");
}

Outcome listEventTriggers(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // The tags are unnested and joined again with ', ', so a trigger on two commands shows "CREATE
  // TABLE, DROP TABLE". A trigger without tags has a null evttags, which unnests to no rows and
  // shows as an empty string.
  std::string sql =
      "SELECT e.evtname AS \"Name\", e.evtevent AS \"Event\",\n"
      "  pg_catalog.pg_get_userbyid(e.evtowner) AS \"Owner\",\n"
      "  CASE e.evtenabled WHEN 'O' THEN 'enabled' WHEN 'R' THEN 'replica'"
      " WHEN 'A' THEN 'always' WHEN 'D' THEN 'disabled' END AS \"Enabled\",\n"
      "  e.evtfoid::pg_catalog.regproc AS \"Function\",\n"
      "  pg_catalog.array_to_string(ARRAY(SELECT x FROM pg_catalog.unnest(e.evttags) AS t(x)),"
      " ', ') AS \"Tags\"";
  if (request.verbose) sql += ",\n  " + description("e.oid", "pg_event_trigger");
  sql += "\nFROM pg_catalog.pg_event_trigger e";
  std::vector<std::string> conditions;
  std::string error;
  // Event triggers belong to no schema, so the schema column, the second name and the visibility
  // test are all passed empty.
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "e.evtname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of event triggers");
}

Outcome listLargeObjects(Catalog& catalog, const DescribeRequest& request) {
  // Large objects have no names, so the request's pattern is not looked at and every object is
  // listed. The text ends in a comma because a column always follows, with or without the verbose
  // one.
  std::string sql =
      "SELECT oid AS \"ID\",\n  pg_catalog.pg_get_userbyid(lomowner) AS \"Owner\",\n  ";
  if (request.verbose) sql += aclColumn("lomacl") + ",\n  ";
  // The rows come from pg_largeobject_metadata, but PostgreSQL files comments on large objects
  // under pg_largeobject. Giving obj_description the metadata catalog's name would leave the
  // column blank.
  sql += description("oid", "pg_largeobject") + "\nFROM pg_catalog.pg_largeobject_metadata";
  return orderedList(catalog, request, sql, {}, "Large objects", "oid");
}

Outcome listLanguages(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT l.lanname AS \"Name\",\n"
      "  pg_catalog.pg_get_userbyid(l.lanowner) AS \"Owner\",\n"
      "  l.lanpltrusted AS \"Trusted\"";
  // These columns go between Trusted and Description, so Description stays last in both forms. The
  // handler columns are cast to regprocedure to show a function with its argument types instead of
  // an oid.
  if (request.verbose) {
    sql +=
        ",\n  NOT l.lanispl AS \"Internal language\""
        ",\n  l.lanplcallfoid::pg_catalog.regprocedure AS \"Call handler\""
        ",\n  l.lanvalidator::pg_catalog.regprocedure AS \"Validator\""
        ",\n  l.laninline::pg_catalog.regprocedure AS \"Inline handler\""
        ",\n  " +
        aclColumn("l.lanacl");
  }
  sql += ",\n  " + description("l.oid", "pg_language") + "\nFROM pg_catalog.pg_language l";
  std::vector<std::string> conditions;
  // Languages have no schema to filter on, so the built-in ones are told apart by having no call
  // handler. This hides internal, c and sql, and keeps plpgsql. A pattern lifts the filter, so
  // asking for sql by name finds it.
  if (!request.system && !pattern) conditions.push_back("l.lanplcallfoid != 0");
  std::string error;
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "l.lanname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of languages");
}

Outcome listAccessMethods(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // The columns need no alias because pg_am is the only table read. An amtype other than the two
  // listed would show as NULL, as the CASE has no ELSE.
  std::string sql =
      "SELECT amname AS \"Name\",\n"
      "  CASE amtype WHEN 'i' THEN 'Index' WHEN 't' THEN 'Table' END AS \"Type\"";
  if (request.verbose) {
    sql += ",\n  amhandler AS \"Handler\",\n  " + description("oid", "pg_am");
  }
  sql += "\nFROM pg_catalog.pg_am";
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "amname", "", "", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of access methods");
}

Outcome listDefaultPrivileges(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // Default privileges that apply in every schema have defaclnamespace 0, which matches no
  // namespace. The LEFT JOIN keeps those rows, with Schema shown as NULL.
  std::string sql =
      "SELECT pg_catalog.pg_get_userbyid(d.defaclrole) AS \"Owner\",\n"
      "  n.nspname AS \"Schema\",\n"
      "  CASE d.defaclobjtype WHEN 'r' THEN 'table' WHEN 'S' THEN 'sequence'"
      " WHEN 'f' THEN 'function' WHEN 'T' THEN 'type' WHEN 'n' THEN 'schema' END AS \"Type\",\n"
      "  " +
      aclColumn("d.defaclacl") +
      "\nFROM pg_catalog.pg_default_acl d"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = d.defaclnamespace";
  // The pattern names the schema or the owner.
  std::vector<std::string> conditions;
  std::string error;
  // The owner's name is passed as the second name to try, which is how one pattern can match on
  // either. Schemas and roles are not themselves inside a schema, hence the Global shape.
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "n.nspname",
                  "pg_catalog.pg_get_userbyid(d.defaclrole)", "", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "Default access privileges", "1, 2, 3");
}

Outcome listDescriptions(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // Each entry fills in one SELECT of the union. Its `from` must give the object's catalog the
  // alias o and the schema the alias n, because the text built below refers to o.oid, o.tableoid
  // and n.nspname.
  struct Kind {
    const char* object;      // the Object column's word
    const char* from;        // the rows, with n the schema
    const char* name;        // the object's own name
    const char* visibility;  // by search path, when no schema is named
    const char* only;        // a condition of the kind's own, "" for none
  };
  // Table and domain constraints share pg_constraint, and the inner joins separate them: a domain
  // constraint has conrelid 0 and finds no table, a table constraint has contypid 0 and finds no
  // type. Constraints, rules and triggers take their schema and visibility from the table or type
  // they belong to. The rule named _RETURN is left out because it is how the server stores a
  // view's query.
  const Kind kinds[] = {
      {"table constraint",
       "pg_catalog.pg_constraint o JOIN pg_catalog.pg_class c ON c.oid = o.conrelid"
       "\n    LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace",
       "o.conname", "pg_catalog.pg_table_is_visible(c.oid)", ""},
      {"domain constraint",
       "pg_catalog.pg_constraint o JOIN pg_catalog.pg_type t ON t.oid = o.contypid"
       "\n    LEFT JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace",
       "o.conname", "pg_catalog.pg_type_is_visible(t.oid)", ""},
      {"operator class",
       "pg_catalog.pg_opclass o JOIN pg_catalog.pg_am am ON o.opcmethod = am.oid"
       "\n    JOIN pg_catalog.pg_namespace n ON n.oid = o.opcnamespace",
       "o.opcname", "pg_catalog.pg_opclass_is_visible(o.oid)", ""},
      {"operator family",
       "pg_catalog.pg_opfamily o JOIN pg_catalog.pg_am am ON o.opfmethod = am.oid"
       "\n    JOIN pg_catalog.pg_namespace n ON n.oid = o.opfnamespace",
       "o.opfname", "pg_catalog.pg_opfamily_is_visible(o.oid)", ""},
      {"rule",
       "pg_catalog.pg_rewrite o JOIN pg_catalog.pg_class c ON c.oid = o.ev_class"
       "\n    LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace",
       "o.rulename", "pg_catalog.pg_table_is_visible(c.oid)", "o.rulename <> '_RETURN'"},
      {"trigger",
       "pg_catalog.pg_trigger o JOIN pg_catalog.pg_class c ON c.oid = o.tgrelid"
       "\n    LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace",
       "o.tgname", "pg_catalog.pg_table_is_visible(c.oid)", ""},
  };
  std::string parts;
  for (const Kind& kind : kinds) {
    std::vector<std::string> conditions;
    // Tests the first character, so "" adds nothing; the pointer itself must not be null.
    if (*kind.only) conditions.push_back(kind.only);
    if (!request.system && !pattern) conditions.push_back(notSystemSchemas);
    std::string error;
    // The pattern is read again for each kind, since the name and visibility expressions differ. A
    // pattern that cannot be read ends the command here, before the list's query is sent.
    if (!addPattern(catalog, pattern, PatternShape::InSchema, "n.nspname", kind.name, "",
                    kind.visibility, conditions, error))
      return describeError(request.command, error);
    if (!parts.empty()) parts += "\n  UNION ALL\n";
    // The casts to text give each branch of the union the same column types, whatever type the
    // catalog uses for its names. tableoid is carried along because it tells which catalog the oid
    // belongs to.
    parts += "  SELECT o.oid, o.tableoid, n.nspname, CAST(" + std::string(kind.name) +
             " AS pg_catalog.text) AS name, CAST('" + kind.object +
             "' AS pg_catalog.text) AS object\n  FROM " + kind.from + whereClause(conditions);
  }
  // The inner join keeps only objects that have a comment. It matches oid and catalog together, as
  // oids may repeat between catalogs, and objsubid 0 picks the comment on the object itself, not
  // on one of its columns.
  const std::string sql =
      "SELECT DISTINCT tt.nspname AS \"Schema\", tt.name AS \"Name\", tt.object AS \"Object\","
      " d.description AS \"Description\"\nFROM (\n" +
      parts +
      "\n) AS tt\n  JOIN pg_catalog.pg_description d"
      " ON tt.oid = d.objoid AND tt.tableoid = d.classoid AND d.objsubid = 0";
  // No conditions are passed because they already stand inside the branches, where the aliases n
  // and o can be seen.
  return orderedList(catalog, request, sql, {}, "Object descriptions", "1, 2, 3");
}

Outcome listSettings(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  const int version = catalog.serverVersion();
  std::string sql =
      "SELECT s.name AS \"Parameter\", pg_catalog.current_setting(s.name) AS \"Value\"";
  if (request.verbose) {
    // Grants on settings came with 15.
    sql += ",\n  s.vartype AS \"Type\", s.context AS \"Context\",\n  ";
    // Before 15 the column is a NULL under the same heading, so the table has the same columns for
    // every server version.
    sql += version >= 150000 ? aclColumn("p.paracl") : "NULL AS \"Access privileges\"";
  }
  sql += "\nFROM pg_catalog.pg_settings s";
  // This test must agree with the one that chose p.paracl above: the alias p exists only when this
  // join is added. It is a LEFT JOIN so that settings without grants stay in the list. parname is
  // stored in lower case, hence lower() on the setting's name.
  if (request.verbose && version >= 150000) {
    sql +=
        "\n  LEFT JOIN pg_catalog.pg_parameter_acl p"
        " ON pg_catalog.lower(s.name) = p.parname";
  }
  std::vector<std::string> conditions;
  std::string error;
  // The name is lowered before matching, so a setting the view spells DateStyle is compared as
  // datestyle.
  if (!addPattern(catalog, pattern, PatternShape::Global, "", "pg_catalog.lower(s.name)", "", "",
                  conditions, error))
    return describeError(request.command, error);
  // Both tests must hold. A setting whose configuration file line repeats the built-in value, say
  // 4096 with boot_val 4096, has a source other than default but is still left out. IS DISTINCT
  // FROM also gives a definite answer when either value is NULL, where <> would drop the row.
  if (!pattern)
    conditions.push_back("s.source <> 'default' AND s.setting IS DISTINCT FROM s.boot_val");
  return orderedList(catalog, request, sql, conditions,
                     pattern ? "List of configuration parameters"
                             : "List of non-default configuration parameters");
}

Outcome listCollations(Catalog& catalog, const DescribeRequest& request) {
  // The version picks the columns, because naming one the server lacks fails the whole query. For
  // example, 160000 reads colliculocale and collisdeterministic, while 110000 reads collcollate
  // and a constant 'yes'. Each branch yields one column under the same heading, so the layout does
  // not change.
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT n.nspname AS \"Schema\", c.collname AS \"Name\",\n"
      "  c.collcollate AS \"Collate\", c.collctype AS \"Ctype\",\n";
  // psql 15 shows the collation's locale under this heading before 15 too; from
  // 17 on the server keeps an ICU locale in colllocale (where psql 15 fails).
  sql += version >= 170000   ? "  c.colllocale AS \"ICU Locale\",\n"
         : version >= 150000 ? "  c.colliculocale AS \"ICU Locale\",\n"
                             : "  c.collcollate AS \"ICU Locale\",\n";
  sql +=
      "  CASE c.collprovider WHEN 'd' THEN 'default' WHEN 'c' THEN 'libc' WHEN 'i' THEN 'icu'"
      " WHEN 'b' THEN 'builtin' END AS \"Provider\"";
  // Every collation was deterministic before 12.
  sql += version >= 120000 ? ",\n  CASE WHEN c.collisdeterministic THEN 'yes' ELSE 'no' END"
                             " AS \"Deterministic?\""
                           : ",\n  'yes' AS \"Deterministic?\"";
  if (request.verbose) sql += ",\n  " + description("c.oid", "pg_collation");
  sql +=
      "\nFROM pg_catalog.pg_collation c"
      "\n  JOIN pg_catalog.pg_namespace n ON n.oid = c.collnamespace";
  // Only what the database's encoding can use.
  std::vector<std::string> conditions = {
      "c.collencoding IN (-1, pg_catalog.pg_char_to_encoding(pg_catalog.getdatabaseencoding()))"};
  // Joins the encoding condition already in the vector, which applies even with request.system or
  // a pattern: a collation for another encoding is not listed even when named.
  if (!request.system && !pattern) conditions.push_back(notSystemSchemas);
  std::string error;
  if (!addPattern(catalog, pattern, PatternShape::InSchema, "n.nspname", "c.collname", "",
                  "pg_catalog.pg_collation_is_visible(c.oid)", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of collations", "1, 2");
}

Outcome listRoleSettings(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> role = firstPattern(request);
  // The second pattern is optional, so the size is tested before index 1 is read.
  const std::optional<std::string> database =
      request.patterns.size() > 1 ? std::optional<std::string>(request.patterns[1]) : std::nullopt;
  // A setting for all databases has setdatabase 0, and one for all roles has setrole 0. The LEFT
  // JOINs keep such rows and show the missing name as NULL. In the SQL the separator reads E'\n',
  // so each setting stands on its own line within the cell.
  std::string sql =
      "SELECT r.rolname AS \"Role\", d.datname AS \"Database\",\n"
      "  pg_catalog.array_to_string(s.setconfig, E'\\n') AS \"Settings\""
      "\nFROM pg_catalog.pg_db_role_setting s"
      "\n  LEFT JOIN pg_catalog.pg_database d ON d.oid = s.setdatabase"
      "\n  LEFT JOIN pg_catalog.pg_roles r ON r.oid = s.setrole";
  std::vector<std::string> conditions;
  std::string error;
  // Both patterns add to the same vector, so a row must match the role and the database. If the
  // role pattern fails, the || skips the second call and `error` keeps the first message.
  if (!addPattern(catalog, role, PatternShape::Global, "", "r.rolname", "", "", conditions,
                  error) ||
      !addPattern(catalog, database, PatternShape::Global, "", "d.datname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  // The query is put together and run here, not through orderedList, because an empty result needs
  // a message that repeats the patterns.
  sql += whereClause(conditions) + "\nORDER BY 1, 2";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  if (rows->size() == 0) {
    // Patterns app and sales give: Did not find any settings for role "app" and database "sales".
    // The database is mentioned only after a role, and the full stop is added last.
    std::string text = "Did not find any settings";
    if (role) text += " for role \"" + *role + "\"";
    if (role && database) text += " and database \"" + *database + "\"";
    return notFound(request.command, text + ".", false);
  }
  return framedOutcome(request.command, std::move(*rows), "List of settings");
}

Outcome listOperatorClasses(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> method = firstPattern(request);
  std::string sql =
      "SELECT am.amname AS \"AM\",\n"
      "  pg_catalog.format_type(c.opcintype, NULL) AS \"Input type\",\n"
      "  CASE WHEN c.opckeytype <> 0 AND c.opckeytype <> c.opcintype"
      " THEN pg_catalog.format_type(c.opckeytype, NULL) END AS \"Storage type\",\n"
      "  CASE WHEN pg_catalog.pg_opclass_is_visible(c.oid) THEN pg_catalog.format('%I', c.opcname)"
      " ELSE pg_catalog.format('%I.%I', n.nspname, c.opcname) END AS \"Operator class\",\n"
      "  CASE WHEN c.opcdefault THEN 'yes' ELSE 'no' END AS \"Default?\"";
  // These columns use the aliases f and fn, which are joined only under the same test further
  // down; the two blocks must change together.
  if (request.verbose) {
    sql +=
        ",\n  CASE WHEN pg_catalog.pg_opfamily_is_visible(f.oid)"
        " THEN pg_catalog.format('%I', f.opfname)"
        " ELSE pg_catalog.format('%I.%I', fn.nspname, f.opfname) END AS \"Operator family\",\n"
        "  pg_catalog.pg_get_userbyid(c.opcowner) AS \"Owner\"";
  }
  // t and tn supply no column of the table; they are there for the type pattern, so they are
  // joined even when none is given.
  sql +=
      "\nFROM pg_catalog.pg_opclass c"
      "\n  LEFT JOIN pg_catalog.pg_am am ON am.oid = c.opcmethod"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.opcnamespace"
      "\n  LEFT JOIN pg_catalog.pg_type t ON t.oid = c.opcintype"
      "\n  LEFT JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace";
  if (request.verbose) {
    sql +=
        "\n  LEFT JOIN pg_catalog.pg_opfamily f ON f.oid = c.opcfamily"
        "\n  LEFT JOIN pg_catalog.pg_namespace fn ON fn.oid = f.opfnamespace";
  }
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, method, PatternShape::Global, "", "am.amname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  // The second pattern selects by input type, by its catalog name or its written form, so int4 and
  // integer can both match. `error` is still empty here because the first call succeeded.
  if (request.patterns.size() > 1 &&
      !addPattern(catalog, request.patterns[1], PatternShape::InSchema, "tn.nspname", "t.typname",
                  "pg_catalog.format_type(t.oid, NULL)", "pg_catalog.pg_type_is_visible(t.oid)",
                  conditions, error))
    return describeError(request.command, error);
  // Position 4 is the operator class; 3, the storage type, is skipped. Verbose columns come after
  // these, so the numbers hold in both forms.
  return orderedList(catalog, request, sql, conditions, "List of operator classes", "1, 2, 4");
}

Outcome listOperatorFamilies(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> method = firstPattern(request);
  // The types in the catalog's own order, as psql gives them.
  std::string sql =
      "SELECT am.amname AS \"AM\",\n"
      "  CASE WHEN pg_catalog.pg_opfamily_is_visible(f.oid) THEN pg_catalog.format('%I', f.opfname)"
      " ELSE pg_catalog.format('%I.%I', n.nspname, f.opfname) END AS \"Operator family\",\n"
      "  (SELECT pg_catalog.string_agg(pg_catalog.format_type(oc.opcintype, NULL), ', '"
      ") FROM pg_catalog.pg_opclass oc WHERE oc.opcfamily = f.oid)"
      " AS \"Applicable types\"";
  if (request.verbose) sql += ",\n  pg_catalog.pg_get_userbyid(f.opfowner) AS \"Owner\"";
  sql +=
      "\nFROM pg_catalog.pg_opfamily f"
      "\n  LEFT JOIN pg_catalog.pg_am am ON am.oid = f.opfmethod"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = f.opfnamespace";
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, method, PatternShape::Global, "", "am.amname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  // The type is tested with EXISTS because a family can hold classes for several types, and a join
  // would list the family once for each match.
  if (request.patterns.size() > 1) {
    // A family with an operator class for a type the pattern names.
    std::vector<std::string> typeConditions;
    // Kept apart from `conditions` because these refer to t and tn, which exist only inside the
    // subquery.
    if (!addPattern(catalog, request.patterns[1], PatternShape::InSchema, "tn.nspname", "t.typname",
                    "pg_catalog.format_type(t.oid, NULL)", "pg_catalog.pg_type_is_visible(t.oid)",
                    typeConditions, error))
      return describeError(request.command, error);
    std::string test =
        "EXISTS (SELECT 1 FROM pg_catalog.pg_type t"
        " JOIN pg_catalog.pg_opclass oc ON oc.opcintype = t.oid"
        " LEFT JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace"
        " WHERE oc.opcfamily = f.oid";
    // Each condition narrows the same subquery row, so one type has to meet them all. The closing
    // parenthesis for EXISTS is added after the loop.
    for (const std::string& condition : typeConditions) test += "\n    AND " + condition;
    conditions.push_back(test + ")");
  }
  return orderedList(catalog, request, sql, conditions, "List of operator families", "1, 2");
}

namespace {
// \dAo and \dAp: rows of a family's members, chosen by access method and family.
Outcome familyMembers(Catalog& catalog, const DescribeRequest& request, const std::string& columns,
                      const std::string& from, const std::string& order, const std::string& title) {
  // `from` must supply a relation x with a column familyOid, and must leave the aliases am, f and
  // n free for the joins here. The access method and family are always columns 1 and 2, so the
  // caller's `columns` start at position 3, which matters for the numbers in `order`.
  const std::optional<std::string> method = firstPattern(request);
  std::string sql =
      "SELECT am.amname AS \"AM\",\n"
      "  CASE WHEN pg_catalog.pg_opfamily_is_visible(f.oid) THEN pg_catalog.format('%I', f.opfname)"
      " ELSE pg_catalog.format('%I.%I', n.nspname, f.opfname) END AS \"Operator family\",\n" +
      columns + "\nFROM " + from +
      "\n  JOIN pg_catalog.pg_opfamily f ON f.oid = x.familyOid"
      "\n  JOIN pg_catalog.pg_am am ON am.oid = f.opfmethod"
      "\n  JOIN pg_catalog.pg_namespace n ON n.oid = f.opfnamespace";
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, method, PatternShape::Global, "", "am.amname", "", "", conditions,
                  error))
    return describeError(request.command, error);
  // Here the second pattern names the operator family itself, whereas in listOperatorClasses and
  // listOperatorFamilies it names a type.
  if (request.patterns.size() > 1 &&
      !addPattern(catalog, request.patterns[1], PatternShape::InSchema, "n.nspname", "f.opfname",
                  "", "pg_catalog.pg_opfamily_is_visible(f.oid)", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, title, order);
}
}  // namespace

Outcome listFamilyOperators(Catalog& catalog, const DescribeRequest& request) {
  std::string columns =
      "  x.amopopr::pg_catalog.regoperator AS \"Operator\",\n"
      "  x.amopstrategy AS \"Strategy\",\n"
      "  CASE x.amoppurpose WHEN 's' THEN 'search' WHEN 'o' THEN 'ordering' END AS \"Purpose\"";
  // The subquery passes on all of pg_amop's columns and adds the family's oid under the name that
  // familyMembers joins on, so both catalogs can share it.
  std::string from = "(SELECT o.*, o.amopfamily AS familyOid FROM pg_catalog.pg_amop o) x";
  // Only ordering operators have a sort family; for the others amopsortfamily is 0 and the LEFT
  // JOIN leaves sf empty. The first WHEN must stay in front: without it such a row would fall to
  // the ELSE, where format raises an error on a NULL given to %I.
  if (request.verbose) {
    columns +=
        ",\n  CASE WHEN sf.oid IS NULL THEN NULL"
        " WHEN pg_catalog.pg_opfamily_is_visible(sf.oid) THEN pg_catalog.format('%I', sf.opfname)"
        " ELSE pg_catalog.format('%I.%I', sn.nspname, sf.opfname) END AS \"Sort opfamily\"";
    from +=
        "\n  LEFT JOIN pg_catalog.pg_opfamily sf ON sf.oid = x.amopsortfamily"
        "\n  LEFT JOIN pg_catalog.pg_namespace sn ON sn.oid = sf.opfnamespace";
  }
  // A family's operators on one type first, then by the types' names and the strategy.
  return familyMembers(catalog, request, columns, from,
                       "1, 2, x.amoplefttype = x.amoprighttype DESC,"
                       " pg_catalog.format_type(x.amoplefttype, NULL),"
                       " pg_catalog.format_type(x.amoprighttype, NULL), x.amopstrategy",
                       "List of operators of operator families");
}

Outcome listFamilyFunctions(Catalog& catalog, const DescribeRequest& request) {
  // The choice between the two function forms is wrapped in std::string because two string
  // literals cannot be joined with +. The subquery form gives the bare name, while regprocedure
  // adds the argument types.
  const std::string columns =
      "  pg_catalog.format_type(x.amproclefttype, NULL) AS \"Registered left type\",\n"
      "  pg_catalog.format_type(x.amprocrighttype, NULL) AS \"Registered right type\",\n"
      "  x.amprocnum AS \"Number\",\n  " +
      // The function by name alone; with + by its signature.
      std::string(request.verbose ? "x.amproc::pg_catalog.regprocedure"
                                  : "(SELECT pr.proname FROM pg_catalog.pg_proc pr"
                                    " WHERE pr.oid = x.amproc)") +
      " AS \"Function\"";
  // true sorts after false, so DESC puts functions registered for a single type first. An integer,
  // integer row thus comes before bigint, integer, although bigint is first by name. Positions 3,
  // 4 and 5 are then the left type, the right type and the number.
  return familyMembers(catalog, request, columns,
                       "(SELECT p.*, p.amprocfamily AS familyOid FROM pg_catalog.pg_amproc p) x",
                       "1, 2, x.amproclefttype = x.amprocrighttype DESC, 3, 4, 5",
                       "List of support functions of operator families");
}

}  // namespace pgshell
