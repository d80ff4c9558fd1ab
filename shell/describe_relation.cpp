// One relation's description from the catalogs.
#include "shell/describe_relation.h"

#include "shell/describe_lists.h"
#include "shell/describe_pattern.h"
#include "shell/describe_replication.h"
#include "shell/describe_foreign.h"

namespace pgshell {

namespace {
// What the first catalog query tells about a relation.
struct RelationInfo {
  // The oid stays the text the server sent and is spliced between quotes into the later queries.
  // Schema and name are the bare catalog names, without SQL quoting.
  std::string oid, schema, name;
  char kind = 'r';
  // Compared with zero alone, to save the query for check constraints when there are none.
  int checks = 0;
  // The catalog's own hints, which let describeOne skip whole queries. They may be true with
  // nothing left to show, for example after the last index was dropped, so the footer functions
  // still cope with empty results.
  bool hasIndex = false, hasRules = false, hasTriggers = false;
  bool rowSecurity = false, forceRowSecurity = false, hasOids = false, isPartition = false;
  // An empty string in any of these means there is no such footer to print.
  std::string options, tablespace, ofType, accessMethod;
  char persistence = 'p', replicaIdentity = 'd';
};

// The parts of one description, which the outcome joins.
struct Description {
  // Holds either the finished frame or the server's failure; `ok` tells which. The footer
  // functions return false after `run` has stored a failure here, so their callers need not build
  // an error of their own.
  Outcome outcome;
  bool ok = true;
};

// Unlogged relations move the capital to the first word: kind r with persistence u in schema
// public gives Unlogged table "public.t1", a permanent one gives Table "public.t1". Views, foreign
// tables, TOAST tables and composite types have no unlogged form here.
std::string titleOf(const RelationInfo& info) {
  const std::string unlogged = info.persistence == 'u' ? "Unlogged " : "";
  const std::string name = "\"" + info.schema + "." + info.name + "\"";
  switch (info.kind) {
    case 'r':
      return (unlogged.empty() ? "Table " : unlogged + "table ") + name;
    case 'v':
      return "View " + name;
    case 'm':
      return (unlogged.empty() ? "Materialized view " : unlogged + "materialized view ") + name;
    case 'i':
      return (unlogged.empty() ? "Index " : unlogged + "index ") + name;
    case 'I':
      return (unlogged.empty() ? "Partitioned index " : unlogged + "partitioned index ") + name;
    case 't':
      return "TOAST table " + name;
    case 'c':
      return "Composite type " + name;
    case 'f':
      return "Foreign table " + name;
    case 'p':
      return (unlogged.empty() ? "Partitioned table " : unlogged + "partitioned table ") + name;
    // A kind without a case still gets a title, with its letter between question marks. Sequences
    // do not come this way, since describeOne hands them to sequenceDescription, which words its
    // own title.
    default:
      return "?" + std::string(1, info.kind) + "? " + name;
  }
}

// Runs `sql`; on failure the description carries the server's words.
std::optional<CatalogRows> run(Catalog& catalog, const std::string& sql, Description& out) {
  // The failure is fetched right after the query that caused it, before another query can run on
  // the same catalog. Callers test the returned optional and pass false upward.
  std::optional<CatalogRows> rows = catalog.query(sql);
  if (!rows) {
    out.outcome = catalog.failure();
    out.ok = false;
  }
  return rows;
}

// A list of names under a label, the later ones indented under the first
// ("Inherits: a," then "          b").
void labelledList(std::vector<std::string>& footers, const std::string& label,
                  const std::vector<std::string>& items) {
  // The indent is the label's length plus two for the colon and space, so later items line up
  // under the first: "Inherits" pads with ten spaces. An empty list adds no footer, which spares
  // callers a test.
  for (size_t i = 0; i < items.size(); ++i) {
    std::string line = i == 0 ? label + ": " : std::string(label.size() + 2, ' ');
    line += items[i];
    if (i + 1 < items.size()) line += ",";
    footers.push_back(line);
  }
}

// A sequence is shown as one row of its parameters instead of a column list. Both queries must
// succeed before the frame is built, so a failure in the second never leaves a half-finished
// description in `out`.
bool sequenceDescription(Catalog& catalog, const RelationInfo& info, Description& out) {
  std::optional<CatalogRows> rows =
      run(catalog,
          "SELECT pg_catalog.format_type(s.seqtypid, NULL) AS \"Type\",\n"
          "  s.seqstart AS \"Start\", s.seqmin AS \"Minimum\", s.seqmax AS \"Maximum\",\n"
          "  s.seqincrement AS \"Increment\",\n"
          "  CASE WHEN s.seqcycle THEN 'yes' ELSE 'no' END AS \"Cycles?\",\n"
          "  s.seqcache AS \"Cache\"\n"
          "FROM pg_catalog.pg_sequence s WHERE s.seqrelid = '" +
              info.oid + "'",
          out);
  if (!rows) return false;
  // The column the sequence belongs to: an identity column, or OWNED BY.
  std::optional<CatalogRows> owner =
      run(catalog,
          "SELECT pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname)"
          " || '.' || pg_catalog.quote_ident(a.attname), d.deptype::pg_catalog.text\n"
          "FROM pg_catalog.pg_class c\n"
          "  JOIN pg_catalog.pg_depend d ON c.oid = d.refobjid\n"
          "  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
          "  JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = d.refobjsubid\n"
          "WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass\n"
          "  AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass\n"
          "  AND d.objid = '" +
              info.oid + "' AND d.deptype IN ('a', 'i')",
          out);
  if (!owner) return false;
  std::string title = (info.persistence == 'u' ? "Unlogged sequence \"" : "Sequence \"") +
                      info.schema + "." + info.name + "\"";
  out.outcome = framedOutcome(std::string(), std::move(*rows), title, false);
  // A sequence that belongs to no column gives no row here and gets no footer. Dependency type i
  // is the internal link of an identity column, and a is the automatic one made by OWNED BY.
  if (owner->size() == 1) {
    out.outcome.frame->footers.push_back(
        (owner->text(0, 1) == "i" ? "Sequence for identity column: " : "Owned by: ") +
        owner->text(0, 0));
  }
  return true;
}

// The footer of an index's own description: what kind, of which table.
bool indexFooter(Catalog& catalog, const RelationInfo& info, std::vector<std::string>& footers,
                 Description& out) {
  // The column indnullsnotdistinct exists from 15 on. Older servers get the constant 'f' in its
  // place, so the positions of the columns after it stay the same.
  const bool nullsDistinctKnown = catalog.serverVersion() >= 150000;
  std::optional<CatalogRows> rows =
      run(catalog,
          "SELECT i.indisunique::pg_catalog.text, i.indisprimary::pg_catalog.text,"
          " i.indisclustered::pg_catalog.text, i.indisvalid::pg_catalog.text,\n"
          "  ((NOT i.indimmediate) AND EXISTS (SELECT 1 FROM pg_catalog.pg_constraint"
          " WHERE conrelid = i.indrelid AND conindid = i.indexrelid AND contype IN ('p','u','x')"
          " AND condeferrable))::pg_catalog.text,\n"
          "  ((NOT i.indimmediate) AND EXISTS (SELECT 1 FROM pg_catalog.pg_constraint"
          " WHERE conrelid = i.indrelid AND conindid = i.indexrelid AND contype IN ('p','u','x')"
          " AND condeferred))::pg_catalog.text,\n"
          "  i.indisreplident::pg_catalog.text, " +
              std::string(nullsDistinctKnown ? "i.indnullsnotdistinct::pg_catalog.text"
                                             : "'f'::pg_catalog.text") +
              ",\n  a.amname, c2.relname, pg_catalog.pg_get_expr(i.indpred, i.indrelid, true)\n"
              "FROM pg_catalog.pg_index i\n"
              "  JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid\n"
              "  JOIN pg_catalog.pg_class c2 ON c2.oid = i.indrelid\n"
              "  JOIN pg_catalog.pg_am a ON a.oid = c.relam\n"
              "WHERE i.indexrelid = '" +
              info.oid + "'",
          out);
  if (!rows) return false;
  // If the index vanished between the queries there is no row. That counts as success without a
  // footer, not as a failure.
  if (rows->size() != 1) return true;
  std::string line;
  // Primary is tested first because the index of a primary key is also marked unique. A partial
  // unique index comes out as: unique, btree, for table "public.t1", predicate (a > 0).
  if (rows->isTrue(0, 1)) {
    line = "primary key, ";
  } else if (rows->isTrue(0, 0)) {
    line = rows->isTrue(0, 7) ? "unique nulls not distinct, " : "unique, ";
  }
  // An index always lives in the schema of its table, so the index's own schema can stand before
  // the table's name.
  line += rows->text(0, 8) + ", for table \"" + info.schema + "." + rows->text(0, 9) + "\"";
  if (!rows->isNull(0, 10)) line += ", predicate (" + rows->text(0, 10) + ")";
  if (rows->isTrue(0, 2)) line += ", clustered";
  // The one flag tested the other way round: validity is the normal state, and its absence is what
  // gets printed.
  if (!rows->isTrue(0, 3)) line += ", invalid";
  if (rows->isTrue(0, 4)) line += ", deferrable";
  if (rows->isTrue(0, 5)) line += ", initially deferred";
  if (rows->isTrue(0, 6)) line += ", replica identity";
  footers.push_back(line);
  return true;
}

// The constraint is left-joined because a plain index has none, and an inner join would hide it.
// The primary key sorts first, the rest by name.
bool indexesFooter(Catalog& catalog, const RelationInfo& info, std::vector<std::string>& footers,
                   Description& out) {
  std::optional<CatalogRows> rows =
      run(catalog,
          "SELECT c2.relname, i.indisprimary::pg_catalog.text, i.indisunique::pg_catalog.text,"
          " i.indisclustered::pg_catalog.text, i.indisvalid::pg_catalog.text,\n"
          "  pg_catalog.pg_get_indexdef(i.indexrelid, 0, true),"
          " pg_catalog.pg_get_constraintdef(con.oid, true), con.contype::pg_catalog.text,\n"
          "  con.condeferrable::pg_catalog.text, con.condeferred::pg_catalog.text,"
          " i.indisreplident::pg_catalog.text\n"
          "FROM pg_catalog.pg_index i\n"
          "  JOIN pg_catalog.pg_class c2 ON c2.oid = i.indexrelid\n"
          "  LEFT JOIN pg_catalog.pg_constraint con ON con.conrelid = i.indrelid"
          " AND con.conindid = i.indexrelid AND con.contype IN ('p','u','x')\n"
          "WHERE i.indrelid = '" +
              info.oid + "'\nORDER BY i.indisprimary DESC, c2.relname",
          out);
  if (!rows) return false;
  // Leaves before the heading is added, so a table whose relhasindex is still set after its
  // indexes were dropped shows no empty section.
  if (rows->size() == 0) return true;
  footers.push_back("Indexes:");
  for (size_t r = 0; r < rows->size(); ++r) {
    std::string line = "    \"" + rows->text(r, 0) + "\"";
    const std::string& contype = rows->text(r, 7);
    // An exclusion constraint prints its whole constraint definition, which already contains the
    // access method and any DEFERRABLE words. That is why those two flags are added in the other
    // branch alone.
    if (contype == "x") {
      line += " " + rows->text(r, 6);
    } else {
      if (rows->isTrue(r, 1)) {
        line += " PRIMARY KEY,";
      } else if (rows->isTrue(r, 2)) {
        // A unique constraint and a bare unique index both have indisunique set; the constraint
        // type u tells them apart.
        line += contype == "u" ? " UNIQUE CONSTRAINT," : " UNIQUE,";
      }
      // The definition from its access method on ("btree (id)").
      const std::string& definition = rows->text(r, 5);
      const size_t using_ = definition.find(" USING ");
      // Seven is the length of " USING ". From CREATE UNIQUE INDEX t1_pkey ON t1 USING btree (id)
      // this keeps btree (id), and the finished line reads "t1_pkey" PRIMARY KEY, btree (id).
      line += " " + (using_ == std::string::npos ? definition : definition.substr(using_ + 7));
      if (rows->isTrue(r, 8)) line += " DEFERRABLE";
      if (rows->isTrue(r, 9)) line += " INITIALLY DEFERRED";
    }
    if (rows->isTrue(r, 3)) line += " CLUSTER";
    if (!rows->isTrue(r, 4)) line += " INVALID";
    if (rows->isTrue(r, 10)) line += " REPLICA IDENTITY";
    footers.push_back(line);
  }
  return true;
}

// Adds three sections in a fixed order: check constraints, the relation's own foreign keys, and
// the keys of other tables that point at it. A heading is pushed only when its query returned
// rows, and the first failed query ends the function.
bool constraintFooters(Catalog& catalog, const RelationInfo& info,
                       std::vector<std::string>& footers, Description& out) {
  const bool partitions = catalog.serverVersion() >= 120000;
  if (info.checks > 0) {
    std::optional<CatalogRows> rows =
        run(catalog,
            "SELECT r.conname, pg_catalog.pg_get_constraintdef(r.oid, true)\n"
            "FROM pg_catalog.pg_constraint r\n"
            "WHERE r.conrelid = '" +
                info.oid + "' AND r.contype = 'c'\nORDER BY 1",
            out);
    if (!rows) return false;
    if (rows->size() > 0) footers.push_back("Check constraints:");
    for (size_t r = 0; r < rows->size(); ++r)
      footers.push_back("    \"" + rows->text(r, 0) + "\" " + rows->text(r, 1));
  }
  // A partition shows the keys it has from its parents as theirs.
  std::string foreignSql =
      partitions
          ? "SELECT (r.conrelid = '" + info.oid +
                "')::pg_catalog.text, r.conname, pg_catalog.pg_get_constraintdef(r.oid, true),"
                " r.conrelid::pg_catalog.regclass::pg_catalog.text\n"
                "FROM pg_catalog.pg_constraint r\n"
                "WHERE (r.conrelid = '" +
                info.oid +
                "' OR r.conrelid IN (SELECT a.relid FROM pg_catalog.pg_partition_ancestors('" +
                info.oid +
                "') a))\n  AND r.contype = 'f' AND r.conparentid = 0\n"
                "ORDER BY 1 DESC, 2"
          : "SELECT 't', r.conname, pg_catalog.pg_get_constraintdef(r.oid, true), ''\n"
            "FROM pg_catalog.pg_constraint r\n"
            "WHERE r.conrelid = '" +
                info.oid + "' AND r.contype = 'f'\nORDER BY 2";
  // From 12 on, conparentid = 0 keeps the key where it was declared and drops the copies the
  // server makes on partitions. The relation's own oid is tested besides its ancestors, because
  // pg_partition_ancestors returns no rows for a plain table. Sorting the first column descending
  // puts 'true' before 'false', so the relation's own keys lead.
  std::optional<CatalogRows> keys = run(catalog, foreignSql, out);
  if (!keys) return false;
  if (keys->size() > 0) footers.push_back("Foreign-key constraints:");
  for (size_t r = 0; r < keys->size(); ++r) {
    // An own key prints as "fk" FOREIGN KEY ..., while one declared on an ancestor prints as TABLE
    // "parent" CONSTRAINT "fk" FOREIGN KEY ..., so the reader sees where to alter it.
    if (keys->isTrue(r, 0)) {
      footers.push_back("    \"" + keys->text(r, 1) + "\" " + keys->text(r, 2));
    } else {
      footers.push_back("    TABLE \"" + keys->text(r, 3) + "\" CONSTRAINT \"" + keys->text(r, 1) +
                        "\" " + keys->text(r, 2));
    }
  }
  std::string referencedSql =
      "SELECT r.conname, r.conrelid::pg_catalog.regclass::pg_catalog.text,"
      " pg_catalog.pg_get_constraintdef(r.oid, true)\n"
      "FROM pg_catalog.pg_constraint r\n";
  // A key that references a partitioned ancestor concerns this partition too, so the ancestors are
  // searched as well. The relation is added by UNION ALL for plain tables, which have no ancestor
  // rows; where it appears twice, IN makes the duplicate harmless.
  if (partitions) {
    referencedSql +=
        "WHERE r.confrelid IN (SELECT a.relid FROM pg_catalog.pg_partition_ancestors('" + info.oid +
        "') a UNION ALL SELECT '" + info.oid +
        "'::pg_catalog.regclass) AND r.contype = 'f' AND r.conparentid = 0\n";
  } else {
    referencedSql += "WHERE r.confrelid = '" + info.oid + "' AND r.contype = 'f'\n";
  }
  referencedSql += "ORDER BY 1";
  std::optional<CatalogRows> referenced = run(catalog, referencedSql, out);
  if (!referenced) return false;
  if (referenced->size() > 0) footers.push_back("Referenced by:");
  for (size_t r = 0; r < referenced->size(); ++r) {
    footers.push_back("    TABLE \"" + referenced->text(r, 1) + "\" CONSTRAINT \"" +
                      referenced->text(r, 0) + "\" " + referenced->text(r, 2));
  }
  return true;
}

bool policyFooters(Catalog& catalog, const RelationInfo& info, std::vector<std::string>& footers,
                   Description& out) {
  // Null stands for the defaults here: roles of {0} mean PUBLIC, and a command letter outside the
  // CASE means the policy covers all commands. Null columns add no text to the line below.
  std::optional<CatalogRows> rows =
      run(catalog,
          "SELECT p.polname, p.polpermissive::pg_catalog.text,\n"
          "  CASE WHEN p.polroles = '{0}' THEN NULL ELSE pg_catalog.array_to_string(ARRAY(SELECT"
          " rolname FROM pg_catalog.pg_roles WHERE oid = ANY (p.polroles) ORDER BY 1), ',') END,\n"
          "  pg_catalog.pg_get_expr(p.polqual, p.polrelid),"
          " pg_catalog.pg_get_expr(p.polwithcheck, p.polrelid),\n"
          "  CASE p.polcmd WHEN 'r' THEN 'SELECT' WHEN 'a' THEN 'INSERT' WHEN 'w' THEN 'UPDATE'"
          " WHEN 'd' THEN 'DELETE' END\n"
          "FROM pg_catalog.pg_policy p WHERE p.polrelid = '" +
              info.oid + "'\nORDER BY 1",
          out);
  if (!rows) return false;
  const bool any = rows->size() > 0;
  // At most one of these five tests holds. With row security on, the forced flag and the presence
  // of policies pick one of four headings. With it off, existing policies still get a heading that
  // says so, and a table without policies shows nothing.
  if (info.rowSecurity && !info.forceRowSecurity && any) footers.push_back("Policies:");
  if (info.rowSecurity && info.forceRowSecurity && any)
    footers.push_back("Policies (forced row security enabled):");
  if (info.rowSecurity && !info.forceRowSecurity && !any)
    footers.push_back("Policies (row security enabled): (none)");
  if (info.rowSecurity && info.forceRowSecurity && !any)
    footers.push_back("Policies (forced row security enabled): (none)");
  if (!info.rowSecurity && any) footers.push_back("Policies (row security disabled):");
  for (size_t r = 0; r < rows->size(); ++r) {
    std::string line = "    POLICY \"" + rows->text(r, 0) + "\"";
    if (!rows->isTrue(r, 1)) line += " AS RESTRICTIVE";
    if (!rows->isNull(r, 5)) line += " FOR " + rows->text(r, 5);
    // The clauses follow on new lines within the same string, so one policy is one footer however
    // many lines it takes.
    if (!rows->isNull(r, 2)) line += "\n      TO " + rows->text(r, 2);
    if (!rows->isNull(r, 3)) line += "\n      USING (" + rows->text(r, 3) + ")";
    if (!rows->isNull(r, 4)) line += "\n      WITH CHECK (" + rows->text(r, 4) + ")";
    footers.push_back(line);
  }
  return true;
}

bool statisticsFooters(Catalog& catalog, const RelationInfo& info,
                       std::vector<std::string>& footers, Description& out) {
  const int version = catalog.serverVersion();
  // Extended statistics arrived with 10, and on older servers the query would fail on the unknown
  // catalog. Returning true lets the remaining footers go on.
  if (version < 100000) return true;
  // From 14 on the server words the columns and expressions itself, and a
  // list of kinds is shown only when some were left out.
  const bool modern = version >= 140000;
  std::string columns =
      modern ? "pg_catalog.pg_get_statisticsobjdef_columns(s.oid)"
             : "(SELECT pg_catalog.string_agg(pg_catalog.quote_ident(a.attname), ', ')"
               " FROM pg_catalog.unnest(s.stxkeys) k(attnum) JOIN pg_catalog.pg_attribute a"
               " ON s.stxrelid = a.attrelid AND a.attnum = k.attnum AND NOT a.attisdropped)";
  // The select list has the same eight columns on every version. The mcv kind before 12 and the
  // statistics target before 13 are filled with constants, so the positions read below need no
  // version test.
  std::optional<CatalogRows> rows =
      run(catalog,
          "SELECT s.stxnamespace::pg_catalog.regnamespace::pg_catalog.text AS nsp, s.stxname, " +
              columns +
              ",\n  ('d' = ANY (s.stxkind))::pg_catalog.text,"
              " ('f' = ANY (s.stxkind))::pg_catalog.text, " +
              std::string(version >= 120000 ? "('m' = ANY (s.stxkind))::pg_catalog.text" : "'f'") +
              ",\n  s.stxrelid::pg_catalog.regclass::pg_catalog.text, " +
              std::string(version >= 130000 ? "s.stxstattarget::pg_catalog.text" : "NULL") +
              "\nFROM pg_catalog.pg_statistic_ext s WHERE s.stxrelid = '" + info.oid +
              "'\nORDER BY 1, 2",
          out);
  if (!rows) return false;
  if (rows->size() > 0) footers.push_back("Statistics objects:");
  for (size_t r = 0; r < rows->size(); ++r) {
    std::string line = "    \"" + rows->text(r, 0) + "." + rows->text(r, 1) + "\"";
    const bool kinds[] = {rows->isTrue(r, 3), rows->isTrue(r, 4), rows->isTrue(r, 5)};
    const char* names[] = {"ndistinct", "dependencies", "mcv"};
    const bool all = kinds[0] && kinds[1] && kinds[2];
    const bool any = kinds[0] || kinds[1] || kinds[2];
    // From 14 on, an object with ndistinct and mcv alone shows (ndistinct, mcv), while one with
    // all three shows no list. An object with none of the three, such as one on a single
    // expression, shows no list either. Before 14 the list is always printed.
    if (!modern || (any && !all)) {
      std::string list;
      for (size_t k = 0; k < 3; ++k)
        if (kinds[k]) list += (list.empty() ? "" : ", ") + std::string(names[k]);
      line += " (" + list + ")";
    }
    line += " ON " + rows->text(r, 2) + " FROM " + rows->text(r, 6);
    const std::string& target = rows->text(r, 7);
    // A target of -1 means the system default applies, so nothing is printed for it.
    if (!target.empty() && target != "-1") line += "; STATISTICS " + target;
    footers.push_back(line);
  }
  return true;
}

// A relation's rules but a view's own, grouped as psql groups them.
bool ruleFooters(Catalog& catalog, const RelationInfo& info, std::vector<std::string>& footers,
                 Description& out) {
  // The rule named _RETURN is the one that makes a view a view. It is left out because its query
  // is shown separately as the view definition.
  std::optional<CatalogRows> rows =
      run(catalog,
          "SELECT r.rulename, pg_catalog.rtrim(pg_catalog.pg_get_ruledef(r.oid, true), ';'),"
          " r.ev_enabled::pg_catalog.text\nFROM pg_catalog.pg_rewrite r\nWHERE r.ev_class = '" +
              info.oid + "' AND r.rulename <> '_RETURN'\nORDER BY 1",
          out);
  if (!rows) return false;
  // The letters are the values of ev_enabled: O fires in origin and local mode, D is disabled, A
  // fires always and R fires in replica mode.
  const std::pair<const char*, const char*> groups[] = {
      {"Rules:", "O"},
      {"Disabled rules:", "D"},
      {"Rules firing always:", "A"},
      {"Rules firing on replica only:", "R"},
  };
  // Goes over the same rows once per group, which keeps the name order of the query inside each
  // group. The heading waits for the first match, so empty groups leave no trace.
  for (const auto& [heading, enabled] : groups) {
    bool headed = false;
    for (size_t r = 0; r < rows->size(); ++r) {
      if (rows->text(r, 2) != enabled) continue;
      if (!headed) footers.push_back(heading);
      headed = true;
      const std::string& definition = rows->text(r, 1);
      const std::string create = "CREATE RULE ";
      // rfind with position 0 tests for a prefix. CREATE RULE r1 AS ON INSERT ... is printed from
      // r1 on, and a definition that starts otherwise is printed whole.
      footers.push_back("    " + (definition.rfind(create, 0) == 0
                                      ? definition.substr(create.size())
                                      : definition));
    }
  }
  return true;
}

bool triggerFooters(Catalog& catalog, const RelationInfo& info, std::vector<std::string>& footers,
                    Description& out) {
  const int version = catalog.serverVersion();
  std::string sql =
      "SELECT t.tgname, pg_catalog.pg_get_triggerdef(t.oid, true),"
      " t.tgenabled::pg_catalog.text, t.tgisinternal::pg_catalog.text,\n";
  // For a trigger cloned from a partitioned parent, this finds the nearest ancestor that holds the
  // same-named trigger with no parent of its own. The servers before 13 have no tgparentid, so
  // null keeps the fifth column in place.
  sql += version >= 130000
             ? "  CASE WHEN t.tgparentid != 0 THEN (SELECT u.tgrelid::pg_catalog.regclass::"
               "pg_catalog.text FROM pg_catalog.pg_trigger u,"
               " pg_catalog.pg_partition_ancestors(t.tgrelid) WITH ORDINALITY AS a(relid, depth)"
               " WHERE u.tgname = t.tgname AND u.tgrelid = a.relid AND u.tgparentid = 0"
               " ORDER BY a.depth LIMIT 1) END\n"
             : "  NULL\n";
  sql += "FROM pg_catalog.pg_trigger t\nWHERE t.tgrelid = '" + info.oid + "' AND ";
  // Internal triggers, such as those behind foreign keys, stay hidden unless they are disabled,
  // which a user should know about. From 11 on, an internal trigger that depends on another
  // trigger is shown as well, since that is how a clone on a partition looks.
  sql += version >= 110000
             ? "(NOT t.tgisinternal OR (t.tgisinternal AND t.tgenabled = 'D') OR EXISTS (SELECT 1"
               " FROM pg_catalog.pg_depend WHERE objid = t.oid AND"
               " refclassid = 'pg_catalog.pg_trigger'::pg_catalog.regclass))"
             : "(NOT t.tgisinternal OR (t.tgisinternal AND t.tgenabled = 'D'))";
  sql += "\nORDER BY 1";
  std::optional<CatalogRows> rows = run(catalog, sql, out);
  if (!rows) return false;
  // The groups psql shows, each under its own heading.
  struct Group {
    // A plain function pointer is enough because the lambdas below capture nothing. A lambda with
    // a capture would not convert to it.
    const char* heading;
    bool (*member)(const std::string& enabled, bool internal);
  };
  // The tests do not overlap: the letters differ between groups, and the two disabled groups split
  // on the internal flag. So a trigger is listed once at most.
  const Group groups[] = {
      {"Triggers:", [](const std::string& e, bool) { return e == "O" || e == "t"; }},
      {"Disabled user triggers:",
       [](const std::string& e, bool internal) { return (e == "D" || e == "f") && !internal; }},
      {"Disabled internal triggers:",
       [](const std::string& e, bool internal) { return (e == "D" || e == "f") && internal; }},
      {"Triggers firing always:", [](const std::string& e, bool) { return e == "A"; }},
      {"Triggers firing on replica only:", [](const std::string& e, bool) { return e == "R"; }},
  };
  for (const Group& group : groups) {
    bool headed = false;
    for (size_t r = 0; r < rows->size(); ++r) {
      if (!group.member(rows->text(r, 2), rows->isTrue(r, 3))) continue;
      if (!headed) footers.push_back(group.heading);
      headed = true;
      const std::string& definition = rows->text(r, 1);
      // Searching for the word with its spaces also covers CREATE CONSTRAINT TRIGGER. Nine is the
      // length of " TRIGGER ", so CREATE TRIGGER tr BEFORE INSERT ... is printed from tr on.
      const size_t at = definition.find(" TRIGGER ");
      std::string line =
          "    " + (at == std::string::npos ? definition : definition.substr(at + 9));
      if (!rows->isNull(r, 4)) line += ", ON TABLE " + rows->text(r, 4);
      footers.push_back(line);
    }
  }
  return true;
}

// A partition's parent and bounds, a partitioned table's key: psql shows them
// right under the columns.
bool partitionFooters(Catalog& catalog, const RelationInfo& info, bool verbose,
                      std::vector<std::string>& footers, Description& out) {
  const int version = catalog.serverVersion();
  // The two halves are independent: a partition that is itself partitioned gets both its parent
  // line and its key line.
  if (info.isPartition) {
    std::optional<CatalogRows> rows =
        run(catalog,
            "SELECT i.inhparent::pg_catalog.regclass::pg_catalog.text,"
            " pg_catalog.pg_get_expr(c.relpartbound, c.oid),\n  " +
                std::string(version >= 140000 ? "i.inhdetachpending::pg_catalog.text"
                                              : "'f'::pg_catalog.text") +
                ", " +
                (verbose ? "pg_catalog.pg_get_partition_constraintdef(c.oid)"
                         : "NULL::pg_catalog.text") +
                "\nFROM pg_catalog.pg_class c JOIN pg_catalog.pg_inherits i ON c.oid = i.inhrelid\n"
                "WHERE c.oid = '" +
                info.oid + "'",
            out);
    if (!rows) return false;
    if (rows->size() > 0) {
      // The bound is the server's own wording, giving for example Partition of: t1 FOR VALUES FROM
      // (1) TO (10).
      std::string line = "Partition of: " + rows->text(0, 0) + " " + rows->text(0, 1);
      if (rows->isTrue(0, 2)) line += " DETACH PENDING";
      footers.push_back(line);
      // The constraint expression is requested from the server only under verbose; otherwise the
      // query selects null in its place. Null under verbose means no constraint applies, as for a
      // default partition without siblings.
      if (verbose) {
        footers.push_back(rows->isNull(0, 3) ? std::string("No partition constraint")
                                             : "Partition constraint: " + rows->text(0, 3));
      }
    }
  }
  if (info.kind == 'p') {
    std::optional<CatalogRows> key = run(
        catalog, "SELECT pg_catalog.pg_get_partkeydef('" + info.oid + "'::pg_catalog.oid)", out);
    if (!key) return false;
    if (key->size() == 1) footers.push_back("Partition key: " + key->text(0, 0));
  }
  return true;
}

// Adds what stands last among a table's footers: the server of a foreign table, plain parents,
// children, and the type of a typed table. The pieces are pushed in the order they are shown.
bool inheritanceFooters(Catalog& catalog, const RelationInfo& info, bool verbose,
                        std::vector<std::string>& footers, Description& out) {
  const int version = catalog.serverVersion();
  if (info.kind == 'f') {
    std::optional<CatalogRows> foreign =
        run(catalog,
            "SELECT s.srvname, " + fdwOptions("f.ftoptions") +
                "\nFROM pg_catalog.pg_foreign_table f"
                "\n  JOIN pg_catalog.pg_foreign_server s ON f.ftserver = s.oid"
                "\nWHERE f.ftrelid = '" +
                info.oid + "'",
            out);
    if (!foreign) return false;
    if (foreign->size() == 1) {
      footers.push_back("Server: " + foreign->text(0, 0));
      if (!foreign->text(0, 1).empty()) footers.push_back("FDW options: " + foreign->text(0, 1));
    }
  }
  // Parents by plain inheritance (a partition's parent was shown above).
  std::optional<CatalogRows> parents =
      run(catalog,
          "SELECT c.oid::pg_catalog.regclass::pg_catalog.text\n"
          "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_inherits i ON c.oid = i.inhparent\n"
          "WHERE i.inhrelid = '" +
              info.oid + "' AND c.relkind <> 'p' AND c.relkind <> 'I'\nORDER BY i.inhseqno",
          out);
  if (!parents) return false;
  // Parents arrive by inhseqno, the order in which INHERITS named them. That order matters for
  // inherited columns, so it is not sorted by name.
  std::vector<std::string> names;
  for (size_t r = 0; r < parents->size(); ++r) names.push_back(parents->text(r, 0));
  labelledList(footers, "Inherits", names);

  // The first sort key is true for the default partition alone, and false sorts before true, so
  // DEFAULT comes last. Plain child tables have no bound, the key is null for them, and the name
  // decides.
  std::optional<CatalogRows> children =
      run(catalog,
          "SELECT c.oid::pg_catalog.regclass::pg_catalog.text, c.relkind::pg_catalog.text,\n  " +
              std::string(version >= 140000 ? "i.inhdetachpending::pg_catalog.text"
                                            : "'f'::pg_catalog.text") +
              ", pg_catalog.pg_get_expr(c.relpartbound, c.oid)\n"
              "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_inherits i ON c.oid = i.inhrelid\n"
              "WHERE i.inhparent = '" +
              info.oid +
              "'\nORDER BY pg_catalog.pg_get_expr(c.relpartbound, c.oid) = 'DEFAULT',"
              " c.oid::pg_catalog.regclass::pg_catalog.text",
          out);
  if (!children) return false;
  const bool partitioned = info.kind == 'p' || info.kind == 'I';
  // A partitioned table without partitions says so, because it cannot store a row yet. An ordinary
  // table without children matches none of the three branches and prints nothing.
  if (partitioned && children->size() == 0) {
    footers.push_back("Number of partitions: 0");
  } else if (!verbose && children->size() > 0) {
    footers.push_back(
        std::string(partitioned ? "Number of partitions: " : "Number of child tables: ") +
        std::to_string(children->size()) + " (Use \\d+ to list them.)");
  } else if (children->size() > 0) {
    std::vector<std::string> items;
    // Builds items such as t1_p FOR VALUES IN (1), PARTITIONED. The bound is added only where
    // there is one, so a plain child table shows just its name.
    for (size_t r = 0; r < children->size(); ++r) {
      std::string item = children->text(r, 0);
      if (!children->isNull(r, 3)) item += " " + children->text(r, 3);
      const std::string& kind = children->text(r, 1);
      if (kind == "p" || kind == "I") item += ", PARTITIONED";
      else if (kind == "f") item += ", FOREIGN";
      if (children->isTrue(r, 2)) item += " (DETACH PENDING)";
      items.push_back(std::move(item));
    }
    labelledList(footers, partitioned ? "Partitions" : "Child tables", items);
  }
  if (!info.ofType.empty()) footers.push_back("Typed table of type: " + info.ofType);
  return true;
}

// Fetches the columns, lays them out as a table for the relation's kind, then gathers the footers
// and joins both into one frame. The result is the frame or, with `ok` false, the first failure of
// the column query.
Description describeOne(Catalog& catalog, const RelationInfo& info, bool verbose) {
  Description out;
  const int version = catalog.serverVersion();
  if (info.kind == 'S') {
    // The returned bool can be dropped: the function returns false only after `run` has cleared
    // out.ok, which the caller tests.
    sequenceDescription(catalog, info, out);
    return out;
  }
  const char k = info.kind;
  // These kinds show collation, nullability and default. Indexes show key and definition instead,
  // and a TOAST table, being neither, has just name and type plus storage under verbose.
  const bool details = k == 'r' || k == 'v' || k == 'm' || k == 'f' || k == 'c' || k == 'p';
  const bool index = k == 'i' || k == 'I';
  // The result columns are read by number below: 0 name, 1 type, 2 default expression, 3 not null,
  // 4 collation, 5 identity, 6 generated, 7 key, 8 index definition, 9 storage, 10 compression, 11
  // statistics target, 12 description, 13 FDW options. Anything a version or kind lacks is
  // replaced by a constant or null, never left out, or the later numbers would shift.
  std::string sql =
      "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod),\n"
      "  (SELECT pg_catalog.pg_get_expr(d.adbin, d.adrelid, true) FROM pg_catalog.pg_attrdef d"
      " WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum AND a.atthasdef),\n"
      "  a.attnotnull::pg_catalog.text,\n"
      "  (SELECT c.collname FROM pg_catalog.pg_collation c, pg_catalog.pg_type t"
      " WHERE c.oid = a.attcollation AND t.oid = a.atttypid"
      " AND a.attcollation <> t.typcollation),\n  " +
      std::string(version >= 100000 ? "a.attidentity::pg_catalog.text" : "''::pg_catalog.text") +
      ",\n  " + (version >= 120000 ? "a.attgenerated::pg_catalog.text" : "''::pg_catalog.text");
  if (index) {
    // Columns added with INCLUDE come after the key columns, so comparing attnum with indnkeyatts
    // separates them. In an index with two key columns and one included, the third gets 'no'.
    sql += version >= 110000
               ? ",\n  CASE WHEN a.attnum <= (SELECT i.indnkeyatts FROM pg_catalog.pg_index i"
                 " WHERE i.indexrelid = '" +
                     info.oid + "') THEN 'yes' ELSE 'no' END"
               : ",\n  'yes'";
    sql += ",\n  pg_catalog.pg_get_indexdef(a.attrelid, a.attnum, true)";
  } else {
    // Two placeholders for the two index columns, so storage stays at position 9.
    sql += ",\n  NULL, NULL";
  }
  sql += ",\n  a.attstorage::pg_catalog.text,\n  " +
         std::string(version >= 140000 ? "a.attcompression::pg_catalog.text" : "''") +
         ",\n  CASE WHEN a.attstattarget = -1 THEN NULL ELSE a.attstattarget END::pg_catalog.text"
         ",\n  pg_catalog.col_description(a.attrelid, a.attnum),\n  " +
         fdwOptions("a.attfdwoptions") +
         "\nFROM pg_catalog.pg_attribute a\n"
         "WHERE a.attrelid = '" +
         info.oid + "' AND a.attnum > 0 AND NOT a.attisdropped\nORDER BY a.attnum";
  std::optional<CatalogRows> attributes = run(catalog, sql, out);
  if (!attributes) return out;

  // The table to show is built apart from the query result. The headings pushed here and the cells
  // pushed in the loop below must follow the same conditions in the same order, or values end up
  // under the wrong heading.
  CatalogRows shown;
  auto column = [&shown](const char* name) { shown.columns.push_back(Column{name, std::nullopt}); };
  column("Column");
  column("Type");
  if (details) {
    column("Collation");
    column("Nullable");
    column("Default");
  }
  if (index) {
    if (version >= 110000) column("Key?");
    column("Definition");
  }
  // These flags are fixed once and used for both headings and cells, which keeps the two in step.
  const bool storage = verbose;
  // Compression is a column property from 14 on, and is shown for the kinds that store rows or
  // hand the setting to their partitions.
  const bool compression = verbose && version >= 140000 && (k == 'r' || k == 'p' || k == 'm');
  const bool statsTarget =
      verbose && (k == 'r' || k == 'i' || k == 'I' || k == 'm' || k == 'f' || k == 'p');
  const bool description = verbose && details && k != 'S';
  const bool foreignOptions = k == 'f';
  if (foreignOptions) column("FDW options");
  if (storage) column("Storage");
  if (compression) column("Compression");
  if (statsTarget) column("Stats target");
  if (description) column("Description");

  for (size_t r = 0; r < attributes->size(); ++r) {
    // Copies a value of the query result by its position in the select list, for the cells that
    // need no rewording.
    auto cell = [&](size_t c) { return Cell::textValue(attributes->text(r, c)); };
    std::vector<Cell> row = {cell(0), cell(1)};
    if (details) {
      row.push_back(cell(4));
      row.push_back(Cell::textValue(attributes->isTrue(r, 3) ? "not null" : ""));
      const std::string& identity = attributes->text(r, 5);
      const std::string& generated = attributes->text(r, 6);
      std::string shownDefault;
      // An identity column has no default expression, so fixed words stand for it. A generated
      // column keeps its expression where defaults are kept, so the same column 2 is wrapped: a *
      // 2 with kind s becomes generated always as (a * 2) stored. With both letters empty, the
      // plain default is shown.
      if (identity == "a") {
        shownDefault = "generated always as identity";
      } else if (identity == "d") {
        shownDefault = "generated by default as identity";
      } else if (generated == "s") {
        shownDefault = "generated always as (" + attributes->text(r, 2) + ") stored";
      } else if (generated == "v") {
        shownDefault = "generated always as (" + attributes->text(r, 2) + ")";
      } else {
        shownDefault = attributes->text(r, 2);
      }
      row.push_back(Cell::textValue(shownDefault));
    }
    if (index) {
      // Repeats the version test of the Key? heading; changing one without the other would shift
      // the Definition cells.
      if (version >= 110000) row.push_back(cell(7));
      row.push_back(cell(8));
    }
    if (foreignOptions) row.push_back(cell(13));
    if (storage) {
      const std::string& s = attributes->text(r, 9);
      row.push_back(Cell::textValue(s == "p"   ? "plain"
                                    : s == "m" ? "main"
                                    : s == "x" ? "extended"
                                    : s == "e" ? "external"
                                               : "???"));
    }
    if (compression) {
      // An empty letter means the column has no method of its own and uses the server's default,
      // so the cell is left blank.
      const std::string& c = attributes->text(r, 10);
      row.push_back(Cell::textValue(c == "p" ? "pglz" : c == "l" ? "lz4" : ""));
    }
    if (statsTarget) row.push_back(cell(11));
    if (description) row.push_back(cell(12));
    shown.rows.push_back(std::move(row));
  }

  std::vector<std::string> footers;
  bool fine = true;
  if (index) {
    fine = indexFooter(catalog, info, footers, out);
  } else if (k == 'r' || k == 'p' || k == 'm' || k == 'f') {
    // The order of the calls is the order of the footers on the screen. Within this branch a step
    // runs only while `fine` holds, so the failure stored in `out` is not followed by more
    // queries.
    fine = partitionFooters(catalog, info, verbose, footers, out);
    if (fine && info.hasIndex) fine = indexesFooter(catalog, info, footers, out);
    if (fine) fine = constraintFooters(catalog, info, footers, out);
    if (fine && (k == 'r' || k == 'p')) fine = policyFooters(catalog, info, footers, out);
    if (fine) fine = statisticsFooters(catalog, info, footers, out);
    if (fine && info.hasRules) fine = ruleFooters(catalog, info, footers, out);
    // publicationFooters does not take `out` and reports failure by an empty optional, so the
    // outcome and both flags are set here by hand. An empty list, by contrast, is a success that
    // adds nothing. Publications exist from 10 on.
    if (fine && (k == 'r' || k == 'p') && catalog.serverVersion() >= 100000) {
      std::optional<std::vector<std::string>> publications = publicationFooters(catalog, info.oid);
      if (publications) {
        footers.insert(footers.end(), publications->begin(), publications->end());
      } else {
        out.outcome = catalog.failure();
        out.ok = fine = false;
      }
    }
    if (fine && info.hasTriggers) fine = triggerFooters(catalog, info, footers, out);
    if (fine) fine = inheritanceFooters(catalog, info, verbose, footers, out);
  }
  if (k == 'v' || k == 'm') {
    if (verbose) {
      std::optional<CatalogRows> definition =
          run(catalog, "SELECT pg_catalog.pg_get_viewdef('" + info.oid + "'::pg_catalog.oid, true)",
              out);
      fine = definition.has_value();
      if (fine && definition->size() == 1) {
        footers.push_back("View definition:");
        // The definition goes in as a single footer, even though the text usually runs over
        // several lines.
        footers.push_back(definition->text(0, 0));
      }
    }
    // A view's extra rules appear under verbose only, while its triggers appear either way.
    // relhasrules is set for ordinary views because of _RETURN, so this query often finds nothing
    // to add.
    if (fine && verbose && k == 'v' && info.hasRules)
      fine = ruleFooters(catalog, info, footers, out);
    if (fine && k == 'v' && info.hasTriggers) fine = triggerFooters(catalog, info, footers, out);
  }
  if (!fine) return out;
  // The default d is not worth a line, and i is already visible as REPLICA IDENTITY on the chosen
  // index. That leaves f, shown as FULL, and the nothing setting.
  if (verbose && (k == 'r' || k == 'm') && info.replicaIdentity != 'd' &&
      info.replicaIdentity != 'i') {
    footers.push_back(std::string("Replica Identity: ") +
                      (info.replicaIdentity == 'f' ? "FULL" : "NOTHING"));
  }
  if (verbose && info.hasOids) footers.push_back("Has OIDs: yes");
  if (verbose && !info.accessMethod.empty() && (k == 'r' || k == 'm'))
    footers.push_back("Access method: " + info.accessMethod);
  if (verbose && !info.options.empty()) footers.push_back("Options: " + info.options);
  // Shown without verbose too. The name is empty when the relation lies in the default tablespace
  // of its database, because reltablespace is then 0 and matches no row.
  if (!info.tablespace.empty()) footers.push_back("Tablespace: \"" + info.tablespace + "\"");

  // The rows and footers are moved into the frame, so `shown` must not be read after this line and
  // `footers` not after the next.
  out.outcome = framedOutcome(std::string(), std::move(shown), titleOf(info), false);
  out.outcome.frame->footers = std::move(footers);
  out.outcome.frame->expandable = false;
  return out;
}
}  // namespace

// Resolves each pattern to relations, then describes them one by one. The newest description is
// held in `last`, and the one before it moves to `before` when another arrives. Three matches A, B
// and C leave A and B in `before` and return C.
Outcome describeRelations(Catalog& catalog, const DescribeRequest& request,
                          std::vector<Outcome>& before) {
  const int version = catalog.serverVersion();
  std::optional<Outcome> last;
  for (const std::string& pattern : request.patterns) {
    std::string error;
    std::vector<std::string> conditions =
        patternConditions(pattern, PatternShape::InSchema, catalog.databaseName(), "n.nspname",
                          "c.relname", "", "pg_catalog.pg_table_is_visible(c.oid)", &error);
    if (!error.empty()) return describeError(request.command, error);
    std::optional<CatalogRows> found = catalog.query(
        "SELECT c.oid::pg_catalog.text, n.nspname, c.relname\nFROM pg_catalog.pg_class c\n"
        "  LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace" +
        whereClause(conditions) + "\nORDER BY 2, 3");
    if (!found) return catalog.failure();
    if (found->size() == 0) {
      // What was found before stays shown, as psql shows it before its complaint.
      if (last) before.push_back(std::move(*last));
      // A pattern without a match ends the command, so patterns after it are not tried.
      return notFound(request.command, "Did not find any relation named \"" + pattern + "\".",
                      true);
    }
    for (size_t f = 0; f < found->size(); ++f) {
      // The reference points into `found`, which outlives this loop, so no copy is needed here.
      const std::string& oid = found->text(f, 0);
      // One row of fifteen columns, read by position below. relhasoids is gone from 12 on and
      // relispartition is absent before 10, so constants hold their places. Options of the TOAST
      // table are joined to the table's own with a toast. prefix, as in
      // toast.autovacuum_enabled=false.
      std::optional<CatalogRows> rows = catalog.query(
          "SELECT c.relchecks::pg_catalog.text, c.relkind::pg_catalog.text,"
          " c.relhasindex::pg_catalog.text, c.relhasrules::pg_catalog.text,"
          " c.relhastriggers::pg_catalog.text,\n  c.relrowsecurity::pg_catalog.text,"
          " c.relforcerowsecurity::pg_catalog.text, " +
          std::string(version >= 120000 ? "'f'" : "c.relhasoids::pg_catalog.text") + ", " +
          (version >= 100000 ? "c.relispartition::pg_catalog.text" : "'f'") +
          ",\n  pg_catalog.array_to_string(c.reloptions || ARRAY(SELECT 'toast.' || x FROM"
          " pg_catalog.unnest(tc.reloptions) x), ', '),\n"
          "  (SELECT t.spcname FROM pg_catalog.pg_tablespace t WHERE t.oid = c.reltablespace),\n"
          "  CASE WHEN c.reloftype = 0 THEN '' ELSE"
          " c.reloftype::pg_catalog.regtype::pg_catalog.text END,\n"
          "  c.relpersistence::pg_catalog.text, c.relreplident::pg_catalog.text, " +
          (version >= 120000 ? "am.amname" : "''") +
          "\nFROM pg_catalog.pg_class c\n"
          "  LEFT JOIN pg_catalog.pg_class tc ON c.reltoastrelid = tc.oid\n" +
          (version >= 120000 ? "  LEFT JOIN pg_catalog.pg_am am ON c.relam = am.oid\n" : "") +
          "WHERE c.oid = '" + oid + "'");
      if (!rows) return catalog.failure();
      // Skipping the relation rather than failing keeps the other matches of the pattern on the
      // screen.
      if (rows->size() != 1) continue;  // dropped meanwhile
      RelationInfo info;
      info.oid = oid;
      info.schema = found->text(f, 1);
      info.name = found->text(f, 2);
      info.checks = std::atoi(rows->text(0, 0).c_str());
      // The fallback avoids taking a null character as the kind when the text is empty;
      // persistence and replica identity below are guarded the same way.
      info.kind = rows->text(0, 1).empty() ? 'r' : rows->text(0, 1)[0];
      info.hasIndex = rows->isTrue(0, 2);
      info.hasRules = rows->isTrue(0, 3);
      info.hasTriggers = rows->isTrue(0, 4);
      info.rowSecurity = rows->isTrue(0, 5);
      info.forceRowSecurity = rows->isTrue(0, 6);
      info.hasOids = rows->isTrue(0, 7);
      info.isPartition = rows->isTrue(0, 8);
      info.options = rows->text(0, 9);
      info.tablespace = rows->text(0, 10);
      info.ofType = rows->text(0, 11);
      info.persistence = rows->text(0, 12).empty() ? 'p' : rows->text(0, 12)[0];
      info.replicaIdentity = rows->text(0, 13).empty() ? 'd' : rows->text(0, 13)[0];
      info.accessMethod = rows->text(0, 14);
      Description one = describeOne(catalog, info, request.verbose);
      if (!one.ok) return one.outcome;
      // The command is set here because describeOne gets only the relation and the verbose flag
      // and does not know which command was typed.
      one.outcome.command = request.command;
      // Moves the previous description out only after the new one has succeeded, and keeps
      // `before` in the order the relations were found.
      if (last) before.push_back(std::move(*last));
      last = std::move(one.outcome);
    }
  }
  if (!last) {
    Outcome nothing;  // what the pattern found was dropped meanwhile
    nothing.command = request.command;
    return nothing;
  }
  return std::move(*last);
}

}  // namespace pgshell
