// Text search lists from the catalogs. They show the system's objects too, as
// psql's do: by search path without a schema in the pattern.
#include "shell/describe_text_search.h"

#include <utility>
#include <vector>

#include "shell/describe_lists.h"
#include "shell/describe_pattern.h"

namespace pgshell {

namespace {
// One list: `columns` after Schema and Name, from `table` (alias t, its
// schema n), by its name column and visibility test.
Outcome textSearchList(Catalog& catalog, const DescribeRequest& request, const std::string& name,
                       const std::string& columns, const std::string& from,
                       const std::string& visibility, const std::string& title) {
  // The pattern is optional: without one, patternConditions still receives the empty optional
  // along with the visibility test.
  const std::optional<std::string> pattern = firstPattern(request);
  // The caller's columns are spliced straight after the Name alias, so each fragment has to open
  // with its own comma. For parsers the text starts SELECT n.nspname AS "Schema", p.prsname AS
  // "Name", and then continues with the description column.
  const std::string sql =
      "SELECT n.nspname AS \"Schema\", " + name + " AS \"Name\"" + columns + "\nFROM " + from;
  // Conditions are gathered first and handed over as a list, so the statement text holds no WHERE
  // of its own at this point.
  std::vector<std::string> conditions;
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         name, "", visibility, &error))
    conditions.push_back(std::move(condition));
  // An unreadable pattern ends the command here, before its partial conditions could shape a query
  // sent to the server.
  if (!error.empty()) return describeError(request.command, error);
  // The sort key is given by position: 1 is Schema and 2 is Name, which stay first whatever
  // columns the caller appends.
  return orderedList(catalog, request, sql, conditions, title, "1, 2");
}
}  // namespace

// request.verbose is not looked at here; the mappings behind the + form come from
// describeTextSearchConfigurations. The alias c has to agree across the name, the FROM text, the
// description and the visibility test, as they are joined as plain text.
Outcome listTextSearchConfigurations(Catalog& catalog, const DescribeRequest& request) {
  return textSearchList(catalog, request, "c.cfgname",
                        ",\n  pg_catalog.obj_description(c.oid, 'pg_ts_config') AS \"Description\"",
                        "pg_catalog.pg_ts_config c"
                        "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.cfgnamespace",
                        "pg_catalog.pg_ts_config_is_visible(c.oid)",
                        "List of text search configurations");
}

Outcome listTextSearchDictionaries(Catalog& catalog, const DescribeRequest& request) {
  // The columns grow in display order, so the verbose ones land between Name and Description.
  std::string columns;
  if (request.verbose) {
    // The template is looked up by a scalar subquery, so it cannot drop or repeat a dictionary's
    // row. Its schema and name are joined by ||, which gives null if either side is null.
    columns +=
        ",\n  (SELECT tn.nspname || '.' || t.tmplname FROM pg_catalog.pg_ts_template t"
        " LEFT JOIN pg_catalog.pg_namespace tn ON tn.oid = t.tmplnamespace"
        " WHERE d.dicttemplate = t.oid) AS \"Template\","
        "\n  d.dictinitoption AS \"Init options\"";
  }
  // obj_description needs the catalog's name beside the oid, because oids are unique only within
  // one catalog.
  columns += ",\n  pg_catalog.obj_description(d.oid, 'pg_ts_dict') AS \"Description\"";
  return textSearchList(catalog, request, "d.dictname", columns,
                        "pg_catalog.pg_ts_dict d"
                        "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = d.dictnamespace",
                        "pg_catalog.pg_ts_dict_is_visible(d.oid)",
                        "List of text search dictionaries");
}

// The LEFT JOIN keeps a parser whose schema row is not found; its Schema column is then null.
Outcome listTextSearchParsers(Catalog& catalog, const DescribeRequest& request) {
  return textSearchList(catalog, request, "p.prsname",
                        ",\n  pg_catalog.obj_description(p.oid, 'pg_ts_parser') AS \"Description\"",
                        "pg_catalog.pg_ts_parser p"
                        "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = p.prsnamespace",
                        "pg_catalog.pg_ts_parser_is_visible(p.oid)", "List of text search parsers");
}

Outcome listTextSearchTemplates(Catalog& catalog, const DescribeRequest& request) {
  std::string columns;
  if (request.verbose) {
    // The cast to regproc turns the stored function oids into function names.
    columns +=
        ",\n  t.tmplinit::pg_catalog.regproc AS \"Init\","
        "\n  t.tmpllexize::pg_catalog.regproc AS \"Lexize\"";
  }
  columns += ",\n  pg_catalog.obj_description(t.oid, 'pg_ts_template') AS \"Description\"";
  return textSearchList(catalog, request, "t.tmplname", columns,
                        "pg_catalog.pg_ts_template t"
                        "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = t.tmplnamespace",
                        "pg_catalog.pg_ts_template_is_visible(t.oid)",
                        "List of text search templates");
}

// Works in two stages: one query finds the matching configurations, then one query per
// configuration reads its mappings. With three matches, two tables go to before and the third is
// returned, so the caller has to show before first.
Outcome describeTextSearchConfigurations(Catalog& catalog, const DescribeRequest& request,
                                         std::vector<Outcome>& before) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::vector<std::string> conditions;
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "c.cfgname", "", "pg_catalog.pg_ts_config_is_visible(c.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  // Columns are read back by position below: 0 is the oid, 1 and 2 the configuration's schema and
  // name, 3 and 4 its parser's. ORDER BY 2, 3 therefore sorts by schema and name, not by oid.
  std::optional<CatalogRows> found = catalog.query(
      "SELECT c.oid, n.nspname, c.cfgname, np.nspname, p.prsname"
      "\nFROM pg_catalog.pg_ts_config c"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.cfgnamespace"
      "\n  LEFT JOIN pg_catalog.pg_ts_parser p ON p.oid = c.cfgparser"
      "\n  LEFT JOIN pg_catalog.pg_namespace np ON np.oid = p.prsnamespace" +
      whereClause(conditions) + "\nORDER BY 2, 3");
  if (!found) return catalog.failure();
  // Also guards the loop below, which returns from inside its last pass and so needs at least one
  // row.
  if (found->size() == 0) {
    return notFound(request.command,
                    pattern
                        ? "Did not find any text search configuration named \"" + *pattern + "\"."
                        : std::string("Did not find any text search configurations."),
                    true);
  }
  for (size_t i = 0; i < found->size(); ++i) {
    // Each token type the configuration maps, with its dictionaries in the order tried.
    std::optional<CatalogRows> mappings = catalog.query(
        "SELECT (SELECT t.alias FROM pg_catalog.ts_token_type(c.cfgparser) AS t"
        " WHERE t.tokid = m.maptokentype) AS \"Token\",\n"
        "  pg_catalog.string_agg(m.mapdict::pg_catalog.regdictionary::pg_catalog.text, ','"
        " ORDER BY m.mapseqno) AS \"Dictionaries\""
        "\nFROM pg_catalog.pg_ts_config_map m"
        "\n  JOIN pg_catalog.pg_ts_config c ON c.oid = m.mapcfg"
        "\nWHERE m.mapcfg = " +
        found->text(i, 0) + "\nGROUP BY m.mapcfg, m.maptokentype, c.cfgparser\nORDER BY 1");
    // A failure part way returns at once; tables already moved to before stay there.
    if (!mappings) return catalog.failure();
    // A configuration that maps no tokens still gets its table, since the title comes from the
    // first query and not from the mappings.
    Outcome shown =
        framedOutcome(request.command, std::move(*mappings),
                      "Text search configuration \"" + found->text(i, 1) + "." + found->text(i, 2) +
                          "\"\nParser: \"" + found->text(i, 3) + "." + found->text(i, 4) + "\"",
                      false);
    if (i + 1 == found->size()) return shown;
    before.push_back(std::move(shown));
  }
  return catalog.failure();  // not reached: the loop returns with the last configuration
}

// Each parser yields two tables, functions and then token types. Two parsers therefore leave three
// in before, and the second one's token types are returned.
Outcome describeTextSearchParsers(Catalog& catalog, const DescribeRequest& request,
                                  std::vector<Outcome>& before) {
  const std::optional<std::string> pattern = firstPattern(request);
  std::vector<std::string> conditions;
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "p.prsname", "", "pg_catalog.pg_ts_parser_is_visible(p.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  std::optional<CatalogRows> found = catalog.query(
      "SELECT p.oid, n.nspname, p.prsname FROM pg_catalog.pg_ts_parser p"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = p.prsnamespace" +
      whereClause(conditions) + "\nORDER BY 2, 3");
  if (!found) return catalog.failure();
  if (found->size() == 0) {
    return notFound(request.command,
                    pattern ? "Did not find any text search parser named \"" + *pattern + "\"."
                            : std::string("Did not find any text search parsers."),
                    true);
  }
  for (size_t i = 0; i < found->size(); ++i) {
    // This is the text of an oid column, plain digits, so it can be spliced into the queries below
    // without quotes.
    const std::string& oid = found->text(i, 0);
    const std::string name = "\"" + found->text(i, 1) + "." + found->text(i, 2) + "\"";
    // The parser's functions in the order a parse calls them; a headline function is optional.
    std::string methods;
    // The first of each pair is the label shown, the second the pg_ts_parser column holding that
    // function's oid.
    const std::pair<const char*, const char*> steps[] = {{"Start parse", "prsstart"},
                                                         {"Get next token", "prstoken"},
                                                         {"End parse", "prsend"},
                                                         {"Get headline", "prsheadline"},
                                                         {"Get token types", "prslextype"}};
    // Builds one SELECT per function, each giving at most one row. A parser without a headline
    // function has 0 in prsheadline, so that branch gives no row and the table has four rows
    // instead of five.
    for (const auto& [method, column] : steps) {
      // The separator goes in only between branches. Sorting the union by its first column would
      // put End parse first and lose the order of the steps.
      if (!methods.empty()) methods += "\nUNION ALL\n";
      methods +=
          "SELECT '" + std::string(method) + "' AS \"Method\", p." + column +
          "::pg_catalog.regproc AS \"Function\", pg_catalog.obj_description(p." + column +
          ", 'pg_proc') AS \"Description\"\nFROM pg_catalog.pg_ts_parser p WHERE p.oid = " + oid +
          " AND p." + column + " <> 0";
    }
    std::optional<CatalogRows> functions = catalog.query(methods);
    if (!functions) return catalog.failure();
    // The functions table is never the last one, as the same parser's token types follow it, so it
    // goes to before even on the final pass.
    before.push_back(
        framedOutcome(request.command, std::move(*functions), "Text search parser " + name, false));
    // ts_token_type also accepts a parser's name as text; the cast makes the bare number select
    // the form that takes an oid.
    std::optional<CatalogRows> tokens = catalog.query(
        "SELECT t.alias AS \"Token name\", t.description AS \"Description\""
        "\nFROM pg_catalog.ts_token_type(" +
        oid + "::pg_catalog.oid) AS t\nORDER BY 1");
    if (!tokens) return catalog.failure();
    Outcome shown =
        framedOutcome(request.command, std::move(*tokens), "Token types for parser " + name);
    // Only the final parser's token types are returned; for earlier ones they join before, right
    // after that parser's functions.
    if (i + 1 == found->size()) return shown;
    before.push_back(std::move(shown));
  }
  return catalog.failure();  // not reached: the loop returns with the last parser
}

}  // namespace pgshell
