// Functions and operators from the catalogs, as psql 15 lists them.
#include "shell/describe_routines.h"

#include "shell/describe_lists.h"
#include "shell/describe_pattern.h"
#include "shell/describe_type_pattern.h"

namespace pgshell {

namespace {
// The condition that the type `typeOid` (an expression; NULL or 0 where the
// argument is missing) matches `pattern`; `-` asks for no argument there.
bool argumentCondition(Catalog& catalog, const std::string& pattern, const std::string& typeOid,
                       const std::string& missing, size_t position,
                       std::vector<std::string>& conditions, std::string& error) {
  // `-` turns into the caller's own test for a missing argument, and no type is looked up.
  if (pattern == "-") {
    conditions.push_back(missing);
    return true;
  }
  // The position makes the aliases distinct for each argument: position 2 gives t2 and n2. They
  // are handed to typePatternConditions so that its conditions refer to the tables joined below.
  const std::string t = "t" + std::to_string(position);
  const std::string n = "n" + std::to_string(position);
  TypeConditions read = typePatternConditions(pattern, catalog.databaseName(), t, n);
  if (!read.error.empty()) {
    error = read.error;
    return false;
  }
  // The subquery is tied to the outer row through `typeOid`. A NULL or 0 there equals no pg_type
  // oid, so a missing argument fails this test whatever the pattern is; `-` is the way to ask for
  // one.
  std::string test = "EXISTS (SELECT 1 FROM pg_catalog.pg_type " + t +
                     "\n    LEFT JOIN pg_catalog.pg_namespace " + n + " ON " + n + ".oid = " + t +
                     ".typnamespace\n    WHERE " + t + ".oid = " + typeOid;
  for (const std::string& condition : read.conditions) test += "\n      AND " + condition;
  conditions.push_back(test + ")");
  return true;
}
}  // namespace

// The text grows in step with the server version and the modifiers, while the conditions are
// gathered apart and joined on at the end. A pattern error returns before a query is sent.
Outcome listFunctions(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  // What follows "df" are the kind letters: "dfat" leaves "at". S and + were taken out when the
  // request was read.
  const std::string kinds = request.letters.substr(2);
  // Procedures came with server 11. Refusing here also lets the code below use prokind for `p`
  // without another version test. The division gives the major version: 100023 becomes 10.
  if (version < 110000 && kinds.find('p') != std::string::npos) {
    return notFound(
        request.command,
        "\\df does not take a \"p\" option with server version " + std::to_string(version / 10000),
        false);
  }
  std::string sql =
      "SELECT n.nspname AS \"Schema\", p.proname AS \"Name\",\n"
      "  pg_catalog.pg_get_function_result(p.oid) AS \"Result data type\",\n"
      "  pg_catalog.pg_get_function_arguments(p.oid) AS \"Argument data types\",\n";
  // Server 11 replaced proisagg and proiswindow with prokind, so each branch names columns the
  // other servers lack. From 11 on a trigger function shows as "func", although the letter `t`
  // still selects it.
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
  // Needed for l.lanname, which the verbose columns select; the two tests must stay alike.
  if (request.verbose) sql += "\n  LEFT JOIN pg_catalog.pg_language l ON l.oid = p.prolang";
  std::vector<std::string> conditions;
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "p.proname", "", "pg_catalog.pg_function_is_visible(p.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  // patterns[0] is the function's name, so argument types start at 1, while proargtypes counts
  // from 0. The second type, i = 2, tests p.proargtypes[1], and `-` there becomes "p.pronargs <=
  // 1". Functions with further arguments still match unless `-` closes the list.
  for (size_t i = 1; i < request.patterns.size(); ++i) {
    const std::string at = std::to_string(i - 1);
    if (!argumentCondition(catalog, request.patterns[i], "p.proargtypes[" + at + "]",
                           "p.pronargs <= " + at, i, conditions, error))
      return describeError(request.command, error);
  }
  if (!kinds.empty()) {
    // Each letter adds its kind; a plain function is none of the others.
    const bool kindColumn = version >= 110000;
    const std::string agg = kindColumn ? "p.prokind = 'a'" : "p.proisagg";
    const std::string window = kindColumn ? "p.prokind = 'w'" : "p.proiswindow";
    const std::string trigger = "p.prorettype = 'pg_catalog.trigger'::pg_catalog.regtype";
    // Before 11 a plain function can be told only by ruling out the other kinds. From 11 prokind
    // 'f' rules out aggregates, window functions and procedures, but trigger functions have it too
    // and need their own test.
    std::string plain = "NOT " + agg + " AND NOT " + window + " AND NOT " + trigger;
    if (kindColumn) plain = "p.prokind = 'f' AND NOT " + trigger;
    std::string any;
    // Joins the tests with OR, so letters widen the list: "at" selects aggregates and trigger
    // functions. The order of the letters does not matter, and a repeated letter adds its test
    // once.
    auto add = [&any](const std::string& test) { any += (any.empty() ? "" : " OR ") + test; };
    if (kinds.find('a') != std::string::npos) add(agg);
    if (kinds.find('n') != std::string::npos) add("(" + plain + ")");
    if (kinds.find('p') != std::string::npos) add("p.prokind = 'p'");
    if (kinds.find('t') != std::string::npos) add(trigger);
    if (kinds.find('w') != std::string::npos) add(window);
    // The parentheses keep the ORs together as one condition beside the name and argument
    // conditions.
    conditions.push_back("(" + any + ")");
  }
  // Built-in objects are hidden in a bare listing. Either S or a pattern brings them back, so a
  // built-in function can be found by name without S.
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  // Column 4 holds the argument types, which puts overloads of one name in a steady order.
  sql += whereClause(conditions) + "\nORDER BY 1, 2, 4";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return catalog.failure();
  return framedOutcome(request.command, std::move(*rows), "List of functions");
}

Outcome listOperators(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  // oprkind 'l' is a prefix operator, without a left argument, and 'r' a postfix one, without a
  // right argument. The CASEs show NULL for the side that is absent.
  std::string sql =
      "SELECT n.nspname AS \"Schema\", o.oprname AS \"Name\",\n"
      "  CASE WHEN o.oprkind = 'l' THEN NULL"
      " ELSE pg_catalog.format_type(o.oprleft, NULL) END AS \"Left arg type\",\n"
      "  CASE WHEN o.oprkind = 'r' THEN NULL"
      " ELSE pg_catalog.format_type(o.oprright, NULL) END AS \"Right arg type\",\n"
      "  pg_catalog.format_type(o.oprresult, NULL) AS \"Result type\",\n";
  // Function comes after the four columns the list is sorted by, so the sort positions hold with
  // and without +.
  if (request.verbose) sql += "  o.oprcode AS \"Function\",\n";
  // An operator without a comment of its own shows that of the function behind it.
  sql +=
      "  COALESCE(pg_catalog.obj_description(o.oid, 'pg_operator'),"
      " pg_catalog.obj_description(o.oprcode, 'pg_proc')) AS \"Description\""
      "\nFROM pg_catalog.pg_operator o"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = o.oprnamespace";
  std::vector<std::string> conditions;
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "o.oprname", "", "pg_catalog.pg_operator_is_visible(o.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  // One type names the right argument of a prefix operator; two the left and the right.
  const size_t types = request.patterns.size() - (pattern ? 1 : 0);
  // Requiring oprleft = 0 keeps infix operators out, even when their right argument has the type
  // asked for.
  if (types == 1) {
    conditions.push_back("o.oprleft = 0");
    if (!argumentCondition(catalog, request.patterns[1], "o.oprright", "o.oprright = 0", 2,
                           conditions, error))
      return describeError(request.command, error);
  } else if (types >= 2) {
    // A `-` as the first type asks for oprleft = 0, so "- integer" finds the same prefix operators
    // as "integer" alone. If the left pattern is bad, || stops there and its error is the one
    // reported.
    if (!argumentCondition(catalog, request.patterns[1], "o.oprleft", "o.oprleft = 0", 1,
                           conditions, error) ||
        !argumentCondition(catalog, request.patterns[2], "o.oprright", "o.oprright = 0", 2,
                           conditions, error))
      return describeError(request.command, error);
  }
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  return orderedList(catalog, request, sql, conditions, "List of operators", "1, 2, 3, 4");
}

Outcome listAggregates(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  // An aggregate without arguments, such as count(*), would otherwise have an empty argument
  // column.
  const std::string sql =
      "SELECT n.nspname AS \"Schema\", p.proname AS \"Name\",\n"
      "  pg_catalog.format_type(p.prorettype, NULL) AS \"Result data type\",\n"
      "  CASE WHEN p.pronargs = 0 THEN CAST('*' AS pg_catalog.text)"
      " ELSE pg_catalog.pg_get_function_arguments(p.oid) END AS \"Argument data types\",\n"
      "  pg_catalog.obj_description(p.oid, 'pg_proc') AS \"Description\""
      "\nFROM pg_catalog.pg_proc p"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace";
  // The same change of catalog columns at 11 as in listFunctions.
  std::vector<std::string> conditions = {version >= 110000 ? "p.prokind = 'a'" : "p.proisagg"};
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  std::string error;
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "p.proname", "", "pg_catalog.pg_function_is_visible(p.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  // Sorted by schema, name and argument types; column 3, the result type, is left out.
  return orderedList(catalog, request, sql, conditions, "List of aggregate functions", "1, 2, 4");
}

}  // namespace pgshell
