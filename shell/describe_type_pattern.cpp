// Type-name patterns for the catalog queries.
#include "shell/describe_type_pattern.h"

#include <utility>

#include "shell/describe_pattern.h"

namespace pgshell {

namespace {
struct TypePattern {
  std::string catalogName;  // for typname
  std::string writtenName;  // for format_type
  bool withArrays = false;  // holds [] anywhere: array types are listed too
};

TypePattern typePatternOf(const std::string& pattern) {
  TypePattern out;
  std::string base = pattern;
  const bool arrays = base.size() > 2 && base.compare(base.size() - 2, 2, "[]") == 0;
  out.withArrays = base.find("[]") != std::string::npos;
  if (arrays) base.resize(base.size() - 2);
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
  out.catalogName = arrays ? literal.substr(0, nameAt) + "_" + literal.substr(nameAt) : literal;
  if (!mapped.empty()) {
    out.writtenName = arrays ? "\"" + mapped + "[]\"" : mapped;
  } else {
    out.writtenName = arrays ? literal + "\"[]\"" : literal;
  }
  return out;
}
}  // namespace

TypeConditions typePatternConditions(const std::string& pattern, const std::string& database,
                                     const std::string& typeAlias, const std::string& schemaAlias) {
  TypeConditions out;
  const TypePattern typePattern = typePatternOf(pattern);
  out.withArrays = typePattern.withArrays;
  const std::string nameColumn = typeAlias + ".typname";
  const std::optional<std::string> written = readNamePattern(typePattern.writtenName).name;
  for (std::string& condition : patternConditions(
           typePattern.catalogName, PatternShape::InSchema, database, schemaAlias + ".nspname",
           nameColumn, "", "pg_catalog.pg_type_is_visible(" + typeAlias + ".oid)", &out.error)) {
    // The name may also match as written (format_type), by its own expression.
    if (written && condition.rfind(nameColumn + " ", 0) == 0) {
      condition = "(" + condition + "\n        OR pg_catalog.format_type(" + typeAlias +
                  ".oid, NULL) OPERATOR(pg_catalog.~) " + sqlLiteral(*written) +
                  " COLLATE pg_catalog.default)";
    }
    out.conditions.push_back(std::move(condition));
  }
  return out;
}

}  // namespace pgshell
