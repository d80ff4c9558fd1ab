// Publications and subscriptions from the catalogs, by the server's version.
#include "shell/describe_replication.h"

#include "shell/describe_lists.h"
#include "shell/describe_pattern.h"

namespace pgshell {

namespace {
// The flag columns of a publication, as far as the server has them.
std::string publicationFlags(int version) {
  // The order here is the order shown. describePublications selects the same list behind three
  // columns of its own, so a column added here appears in both publication commands.
  std::string sql =
      "pg_catalog.pg_get_userbyid(p.pubowner) AS \"Owner\",\n"
      "  p.puballtables AS \"All tables\", p.pubinsert AS \"Inserts\","
      " p.pubupdate AS \"Updates\", p.pubdelete AS \"Deletes\"";
  // pubtruncate exists from server 11 and pubviaroot from 13. Naming a column the catalog lacks
  // would make the whole query fail.
  if (version >= 110000) sql += ", p.pubtruncate AS \"Truncates\"";
  if (version >= 130000) sql += ", p.pubviaroot AS \"Via root\"";
  return sql;
}

// A published table's column list and row filter, as psql writes them after its name.
std::string columnsAndFilter(int version, const std::string& rel, const std::string& relOid) {
  // Column lists and row filters came with 15. Older servers still return two columns, both null,
  // so withColumnsAndFilter finds its positions on every version and the UNION in
  // publicationFooters keeps matching column counts.
  if (version < 150000) return "NULL::pg_catalog.text, NULL::pg_catalog.text";
  // prattrs holds column numbers, which the join turns into names. WITH ORDINALITY keeps their
  // order in the array: {1,3} gives the name of column 1, then that of column 3. Without a list
  // the CASE yields null.
  return "CASE WHEN " + rel +
         ".prattrs IS NOT NULL THEN"
         " (SELECT pg_catalog.string_agg(a.attname, ', ' ORDER BY k.n)"
         " FROM pg_catalog.unnest(" +
         rel +
         ".prattrs) WITH ORDINALITY AS k(attnum, n)"
         " JOIN pg_catalog.pg_attribute a ON a.attrelid = " +
         relOid + " AND a.attnum = k.attnum) END,\n  pg_catalog.pg_get_expr(" + rel + ".prqual, " +
         relOid + ")";
}

// `columns` is the index of the column list, and the filter must stand right after it. "id, total"
// with "(total > 0)" gives " (id, total) WHERE (total > 0)"; two nulls give an empty string.
std::string withColumnsAndFilter(const CatalogRows& rows, size_t r, size_t columns) {
  std::string out;
  if (!rows.isNull(r, columns)) out += " (" + rows.text(r, columns) + ")";
  if (!rows.isNull(r, columns + 1)) out += " WHERE " + rows.text(r, columns + 1);
  return out;
}

// Adds to the conditions already collected and judges success by `error` alone, so the caller must
// pass it in empty. After false the callers return without running their query.
bool addPattern(Catalog& catalog, const std::optional<std::string>& pattern,
                const std::string& nameColumn, std::vector<std::string>& conditions,
                std::string& error) {
  for (std::string& condition :
       patternConditions(pattern, PatternShape::Global, databaseOf(catalog, pattern), "",
                         nameColumn, "", "", &error))
    conditions.push_back(std::move(condition));
  return error.empty();
}
}  // namespace

Outcome listPublications(Catalog& catalog, const DescribeRequest& request) {
  const std::optional<std::string> pattern = firstPattern(request);
  const std::string sql = "SELECT p.pubname AS \"Name\",\n  " +
                          publicationFlags(catalog.serverVersion()) +
                          "\nFROM pg_catalog.pg_publication p";
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, pattern, "p.pubname", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of publications");
}

// One query finds the publications; each one not for all tables then costs a query for its tables
// and, from 15, another for its schemas.
Outcome describePublications(Catalog& catalog, const DescribeRequest& request,
                             std::vector<Outcome>& before) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  std::vector<std::string> conditions;
  std::string error;
  if (!addPattern(catalog, pattern, "p.pubname", conditions, error))
    return describeError(request.command, error);
  // The first three columns serve the code, not the reader: the oid for the later queries, the
  // name for the title and the sort, puballtables to decide whether tables are looked up.
  std::optional<CatalogRows> found = catalog.query(
      "SELECT p.oid, p.pubname, p.puballtables::pg_catalog.text,\n  " + publicationFlags(version) +
      "\nFROM pg_catalog.pg_publication p" + whereClause(conditions) + "\nORDER BY 2");
  if (!found) return catalog.failure();
  // Returning here on an empty result also means the loop below runs at least once and leaves with
  // the last publication.
  if (found->size() == 0) {
    return notFound(request.command,
                    pattern ? "Did not find any publication named \"" + *pattern + "\"."
                            : std::string("Did not find any publications."),
                    true);
  }
  // Must equal the number of columns selected ahead of publicationFlags.
  const size_t flagsAt = 3;
  for (size_t i = 0; i < found->size(); ++i) {
    const std::string& oid = found->text(i, 0);
    CatalogRows flags;
    // Header and cells are cut at the same offset, so they stay aligned. From server 13 on `found`
    // has ten columns, of which seven are shown, Owner to Via root.
    flags.columns.assign(found->columns.begin() + flagsAt, found->columns.end());
    flags.rows.emplace_back(found->rows[i].begin() + flagsAt, found->rows[i].end());
    std::vector<std::string> footers;
    if (!found->isTrue(i, 2)) {
      std::optional<CatalogRows> tables = catalog.query(
          "SELECT n.nspname, c.relname,\n  " + columnsAndFilter(version, "pr", "c.oid") +
          "\nFROM pg_catalog.pg_publication_rel pr"
          "\n  JOIN pg_catalog.pg_class c ON c.oid = pr.prrelid"
          "\n  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
          "\nWHERE pr.prpubid = " +
          oid + "\nORDER BY 1, 2");
      // The publications already moved to `before` stay there, and the failure takes the place of
      // the last outcome.
      if (!tables) return catalog.failure();
      if (tables->size() > 0) footers.push_back("Tables:");
      for (size_t r = 0; r < tables->size(); ++r) {
        // The 2 skips nspname and relname. A line reads "public.orders" in quotes, indented by
        // four blanks, then its column list and filter if it has them.
        footers.push_back("    \"" + tables->text(r, 0) + "." + tables->text(r, 1) + "\"" +
                          withColumnsAndFilter(*tables, r, 2));
      }
      // The catalog pg_publication_namespace exists from 15 on, so an older server must not be
      // asked.
      if (version >= 150000) {
        std::optional<CatalogRows> schemas = catalog.query(
            "SELECT n.nspname FROM pg_catalog.pg_namespace n"
            "\n  JOIN pg_catalog.pg_publication_namespace pn ON n.oid = pn.pnnspid"
            "\nWHERE pn.pnpubid = " +
            oid + "\nORDER BY 1");
        if (!schemas) return catalog.failure();
        if (schemas->size() > 0) footers.push_back("Tables from schemas:");
        for (size_t r = 0; r < schemas->size(); ++r)
          footers.push_back("    \"" + schemas->text(r, 0) + "\"");
      }
    }
    // footers.empty() has to be read here, before the next statement moves the lines away.
    Outcome shown = framedOutcome(request.command, std::move(flags),
                                  "Publication " + found->text(i, 1), footers.empty());
    shown.frame->footers = std::move(footers);
    // Of three publications the first two go to `before`, in name order, and the third is
    // returned.
    if (i + 1 == found->size()) return shown;
    before.push_back(std::move(shown));
  }
  return catalog.failure();  // not reached: the loop returns with the last publication
}

Outcome listSubscriptions(Catalog& catalog, const DescribeRequest& request) {
  const int version = catalog.serverVersion();
  const std::optional<std::string> pattern = firstPattern(request);
  std::string sql =
      "SELECT s.subname AS \"Name\",\n"
      "  pg_catalog.pg_get_userbyid(s.subowner) AS \"Owner\",\n"
      "  s.subenabled AS \"Enabled\",\n"
      "  s.subpublications AS \"Publication\"";
  // Each version test guards columns that older catalogs lack. The pieces are appended in display
  // order, which is why 15 is tested twice: Skip LSN comes after Conninfo.
  if (request.verbose) {
    if (version >= 140000) sql += ",\n  s.subbinary AS \"Binary\", s.substream AS \"Streaming\"";
    if (version >= 150000) {
      sql +=
          ",\n  s.subtwophasestate AS \"Two-phase commit\","
          " s.subdisableonerr AS \"Disable on error\"";
    }
    sql +=
        ",\n  s.subsynccommit AS \"Synchronous commit\","
        " s.subconninfo AS \"Conninfo\"";
    if (version >= 150000) sql += ",\n  s.subskiplsn AS \"Skip LSN\"";
  }
  sql += "\nFROM pg_catalog.pg_subscription s";
  // Subscriptions are the cluster's; the list shows the database's own.
  std::vector<std::string> conditions = {
      "s.subdbid = (SELECT oid FROM pg_catalog.pg_database"
      " WHERE datname = pg_catalog.current_database())"};
  std::string error;
  if (!addPattern(catalog, pattern, "s.subname", conditions, error))
    return describeError(request.command, error);
  return orderedList(catalog, request, sql, conditions, "List of subscriptions");
}

std::optional<std::vector<std::string>> publicationFooters(Catalog& catalog,
                                                           const std::string& oid) {
  const int version = catalog.serverVersion();
  // The oid becomes a typed literal that can stand both in comparisons and as a function argument.
  const std::string rel = "'" + oid + "'::pg_catalog.oid";
  // By name of the table, by its schema (from 15), or for every table.
  std::string sql = "SELECT p.pubname,\n  " + columnsAndFilter(version, "pr", "pr.prrelid") +
                    "\nFROM pg_catalog.pg_publication p"
                    "\n  JOIN pg_catalog.pg_publication_rel pr ON p.oid = pr.prpubid"
                    "\nWHERE pr.prrelid = " +
                    rel;
  // These branches return null for list and filter, which belong to a table named directly. UNION
  // merges equal rows, so a publication that reaches the table by schema and by bare name is
  // listed once; a row with a filter stays separate.
  if (version >= 150000) {
    sql +=
        "\nUNION\nSELECT p.pubname, NULL, NULL\nFROM pg_catalog.pg_publication p"
        "\n  JOIN pg_catalog.pg_publication_namespace pn ON p.oid = pn.pnpubid"
        "\n  JOIN pg_catalog.pg_class c ON c.relnamespace = pn.pnnspid"
        "\nWHERE c.oid = " +
        rel + " AND pg_catalog.pg_relation_is_publishable(" + rel + ")";
  }
  // puballtables says nothing about a particular relation, so the server is asked whether this one
  // can be published at all; system catalogs cannot. The final ORDER BY sorts the whole UNION.
  sql +=
      "\nUNION\nSELECT p.pubname, NULL, NULL\nFROM pg_catalog.pg_publication p"
      "\nWHERE p.puballtables AND pg_catalog.pg_relation_is_publishable(" +
      rel + ")\nORDER BY 1";
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) return std::nullopt;
  std::vector<std::string> footers;
  // The heading depends on a row being there, so a table in no publication gets an empty list.
  if (rows->size() > 0) footers.push_back("Publications:");
  for (size_t r = 0; r < rows->size(); ++r)
    footers.push_back("    \"" + rows->text(r, 0) + "\"" + withColumnsAndFilter(*rows, r, 1));
  return footers;
}

}  // namespace pgshell
