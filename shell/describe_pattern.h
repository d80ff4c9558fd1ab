// The name patterns of the describe commands, read as psql reads them: an
// unquoted part is lowered, `*` and `?` are wildcards, `.` parts a schema from
// a name, and a double-quoted part is taken as written. Each part becomes an
// anchored regular expression for the catalog query.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgshell {

struct NamePattern {
  // Anchored expressions ("^(t1)$"); none where the part was absent or
  // matches every name, so no condition is needed.
  std::optional<std::string> schema;
  std::optional<std::string> name;
  bool qualified = false;  // a schema was written: visibility by search path no longer applies
  std::optional<std::string> database;  // the leading part of db.schema.name
  std::string error;                    // "" when the pattern was read
};

// What a pattern may name: an object in a schema (db.schema.name), a schema
// (db.schema: \dn), or a name of the cluster alone (\du, \l, \dx).
enum class PatternShape { InSchema, Schema, Global };

// Reads `pattern`; error holds psql's words for more parts than the shape has.
NamePattern readNamePattern(std::string_view pattern, PatternShape shape = PatternShape::InSchema);

// The WHERE conditions for a pattern, joined by AND: the schema and name
// tests (the name may also match `altName`), and `visibility` (a catalog
// test such as pg_catalog.pg_table_is_visible(c.oid)) when no schema was
// named. No pattern at all gives the visibility alone.
// A database part must name `currentDatabase`.
std::vector<std::string> patternConditions(const std::optional<std::string>& pattern,
                                           PatternShape shape, const std::string& currentDatabase,
                                           const std::string& schemaColumn,
                                           const std::string& nameColumn,
                                           const std::string& altName,
                                           const std::string& visibility, std::string* error);

// A text as an SQL string literal that reads the same under either setting
// of standard_conforming_strings.
std::string sqlLiteral(std::string_view text);

}  // namespace pgshell
