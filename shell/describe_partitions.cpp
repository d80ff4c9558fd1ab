// Partitioned relations and extended statistics from the catalogs.
#include "shell/describe_partitions.h"

#include <vector>

#include "shell/describe_lists.h"
#include "shell/describe_pattern.h"

namespace pgshell {

namespace {
// The size of what the partitions in `which` (a query of partition oids)
// hold. From 12 on, where psql counts the relation itself, one with no
// partitions holds "0 bytes"; before, nothing is shown for it.
std::string partitionSize(int version, const std::string& which, const char* heading) {
  // In SQL, sum over no rows is null and pg_size_pretty passes null through, which is why the
  // COALESCE decides between "0 bytes" and an empty cell. The query in `which` must name its
  // output column oid, since the sum reads p.oid.
  const std::string sum = "pg_catalog.sum(pg_catalog.pg_table_size(p.oid))";
  return "pg_catalog.pg_size_pretty((SELECT " +
         (version >= 120000 ? "COALESCE(" + sum + ", 0)" : sum) + " FROM (" + which +
         ") AS p)) AS \"" + heading + "\"";
}
}  // namespace

// The flags worked out first steer the column list, the joins and the ORDER BY alike. The Parent
// name column needs the `inh` join and the Table column needs `c2`, so a condition changed in one
// place must change in the others or the server rejects the query.
Outcome listPartitioned(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  // Skips the two letters of the command itself, so `dPin` leaves `in`. Fewer than two letters
  // would make substr throw; exactly two leave an empty string, which the next lines read as both
  // kinds.
  const std::string letters = request.letters.substr(2);
  bool tables = letters.find('t') != std::string::npos;
  bool indexes = letters.find('i') != std::string::npos;
  if (!tables && !indexes) tables = indexes = true;
  // A pattern shows the partitions that are partitioned too, as n does (n
  // alone adds the size of the direct partitions under +).
  const bool leafSizes = letters.find('n') != std::string::npos;
  const bool nested = leafSizes || pattern.has_value();
  const bool both = tables && indexes;

  std::string sql =
      "SELECT n.nspname AS \"Schema\", c.relname AS \"Name\",\n"
      "  pg_catalog.pg_get_userbyid(c.relowner) AS \"Owner\"";
  if (both) {
    sql +=
        ",\n  CASE c.relkind WHEN 'p' THEN 'partitioned table'"
        " WHEN 'I' THEN 'partitioned index' END AS \"Type\"";
  }
  if (nested) sql += ",\n  inh.inhparent::pg_catalog.regclass AS \"Parent name\"";
  if (indexes) sql += ",\n  c2.oid::pg_catalog.regclass AS \"Table\"";
  if (request.verbose) {
    if (leafSizes) {
      sql += ",\n  " + partitionSize(version,
                                     "SELECT inhrelid AS oid FROM pg_catalog.pg_inherits"
                                     " WHERE inhparent = c.oid",
                                     "Leaf partition size");
    }
    // The recursive part walks pg_inherits downward from c.oid through every level, so a partition
    // of a partition counts as well. UNION ALL is enough because a partition has one parent and is
    // reached once. The relation itself is not in the set.
    sql += ",\n  " +
           partitionSize(version,
                         "WITH RECURSIVE d(oid) AS (SELECT inhrelid FROM"
                         " pg_catalog.pg_inherits WHERE inhparent = c.oid UNION ALL"
                         " SELECT i.inhrelid FROM pg_catalog.pg_inherits i"
                         " JOIN d ON i.inhparent = d.oid) SELECT oid FROM d",
                         "Total size") +
           ",\n  pg_catalog.obj_description(c.oid, 'pg_class') AS \"Description\"";
  }
  sql +=
      "\nFROM pg_catalog.pg_class c"
      "\n  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace";
  // Left joins, because a partitioned table has no pg_index row under its own oid. With both kinds
  // listed, an inner join would drop the tables; this way their Table cell is null.
  if (indexes) {
    sql +=
        "\n  LEFT JOIN pg_catalog.pg_index i ON i.indexrelid = c.oid"
        "\n  LEFT JOIN pg_catalog.pg_class c2 ON i.indrelid = c2.oid";
  }
  if (nested) sql += "\n  LEFT JOIN pg_catalog.pg_inherits inh ON c.oid = inh.inhrelid";
  std::vector<std::string> conditions = {both     ? "c.relkind IN ('p', 'I')"
                                         : tables ? "c.relkind = 'p'"
                                                  : "c.relkind = 'I'"};
  // Without `n` or a pattern the list holds the roots alone, and there is no Parent name column to
  // tell a nested partition from its root.
  if (!nested) conditions.push_back("NOT c.relispartition");
  if (!request.system && !pattern) {
    conditions.push_back(
        "n.nspname <> 'pg_catalog' AND n.nspname !~ '^pg_toast'"
        " AND n.nspname <> 'information_schema'");
  }
  std::string error;
  // On an unreadable pattern the call returns no conditions and fills `error`, so testing it after
  // the loop is early enough: no query has run yet.
  for (std::string& condition :
       patternConditions(pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname",
                         "c.relname", "", "pg_catalog.pg_table_is_visible(c.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  // Tables before indexes, each under its parent (by the parent's age), then by name.
  std::string order = "\"Schema\", ";
  // Descending puts 'partitioned table' before 'partitioned index', since t sorts after i. The
  // quoted name is the output column added above under the same `both` test.
  if (both) order += "\"Type\" DESC, ";
  if (nested) order += "\"Parent name\" NULLS FIRST, ";
  order += "\"Name\"";
  return orderedList(catalog, request, sql, conditions,
                     both     ? "List of partitioned relations"
                     : tables ? "List of partitioned tables"
                              : "List of partitioned indexes",
                     order);
}

Outcome listExtendedStatistics(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql = "SELECT n.nspname AS \"Schema\", es.stxname AS \"Name\",\n  ";
  // The server writes the columns and expressions from 14 on; before, the columns by name.
  sql += version >= 140000 ? "pg_catalog.pg_get_statisticsobjdef_columns(es.oid)"
                           : "pg_catalog.array_to_string(ARRAY(SELECT a.attname"
                             " FROM pg_catalog.unnest(es.stxkeys) s(attnum)"
                             " JOIN pg_catalog.pg_attribute a ON es.stxrelid = a.attrelid"
                             " AND a.attnum = s.attnum AND NOT a.attisdropped), ', ')";
  // The kinds are single letters in the stxkind array: d, f and m. A CASE without ELSE gives null
  // for a kind the object lacks, so its cell stays empty.
  sql +=
      " || ' FROM ' || es.stxrelid::pg_catalog.regclass AS \"Definition\",\n"
      "  CASE WHEN 'd' = any(es.stxkind) THEN 'defined' END AS \"Ndistinct\",\n"
      "  CASE WHEN 'f' = any(es.stxkind) THEN 'defined' END AS \"Dependencies\"";
  if (version >= 120000)
    sql += ",\n  CASE WHEN 'm' = any(es.stxkind) THEN 'defined' END AS \"MCV\"";
  sql +=
      "\nFROM pg_catalog.pg_statistic_ext es"
      "\n  JOIN pg_catalog.pg_namespace n ON n.oid = es.stxnamespace";
  std::vector<std::string> conditions;
  if (!request.system && !pattern) {
    conditions.push_back("n.nspname <> 'pg_catalog'");
    conditions.push_back("n.nspname <> 'information_schema'");
  }
  std::string error;
  for (std::string& condition : patternConditions(
           pattern, PatternShape::InSchema, databaseOf(catalog, pattern), "n.nspname", "es.stxname",
           "", "pg_catalog.pg_statistics_obj_is_visible(es.oid)", &error))
    conditions.push_back(std::move(condition));
  if (!error.empty()) return describeError(request.command, error);
  // The order goes by output position, so Schema and Name must stay the first two columns of the
  // select list.
  return orderedList(catalog, request, sql, conditions, "List of extended statistics", "1, 2");
}

}  // namespace pgshell
