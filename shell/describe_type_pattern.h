// A type-name pattern as \dT reads it, shared by \dT and the argument types
// of \df and \do: the SQL spellings int, decimal and float stand for their
// catalog names, a trailing [] asks for array types, and a name may match
// its catalog name or the name format_type writes.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pgshell {

struct TypeConditions {
  std::vector<std::string> conditions;  // joined by AND
  bool withArrays = false;              // the pattern holds [] (array types are wanted)
  std::string error;                    // psql's words when the pattern cannot be read
};

// The conditions `pattern` puts on the type `typeAlias` (a pg_type row) in
// the schema `schemaAlias` (its pg_namespace row); visibility by search path
// applies when no schema is written.
TypeConditions typePatternConditions(const std::string& pattern, const std::string& database,
                                     const std::string& typeAlias, const std::string& schemaAlias);

}  // namespace pgshell
