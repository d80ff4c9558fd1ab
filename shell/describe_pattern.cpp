// Name patterns as regular expressions for the catalog queries.
#include "shell/describe_pattern.h"

#include <cstring>

namespace pgshell {

namespace {
// Bytes with a meaning in a regular expression: written as themselves only
// where the user left them unquoted (so [0-9] works there).
bool regexSpecial(char c) { return c != '\0' && std::strchr("|*+?()[]{}.^$\\", c) != nullptr; }

struct PartBuilder {
  std::string text;
  bool any = false;  // the part had some character (quoted or not)
};
}  // namespace

// Walks the bytes once, building regular-expression source for each dotted part. For example
// `S2."T 1"*` becomes the parts `s2` and `T 1.*`, which end up as schema ^(s2)$ and name ^(T
// 1.*)$.
NamePattern readNamePattern(std::string_view pattern, PatternShape shape) {
  NamePattern result;
  std::vector<PartBuilder> parts(1);
  bool inQuotes = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    PartBuilder& part = parts.back();
    if (c == '"') {
      // A doubled quote inside quotes is a quote of the name.
      if (inQuotes && i + 1 < pattern.size() && pattern[i + 1] == '"') {
        part.text += '"';
        part.any = true;
        ++i;
      } else {
        inQuotes = !inQuotes;
        part.any = true;
      }
    } else if (inQuotes) {
      if (regexSpecial(c)) part.text += '\\';
      part.text += c;
      part.any = true;
    } else if (c == '.') {
      // Growing the vector may move its elements and leave `part` dangling, so this branch must
      // not touch `part` afterwards; the next round takes a fresh reference.
      parts.emplace_back();
    } else if (c == '*') {
      part.text += ".*";
      part.any = true;
    } else if (c == '?') {
      part.text += '.';
      part.any = true;
    } else if (c == '$') {
      // A dollar sign is legal inside an SQL name, so it is escaped even unquoted. Other special
      // characters fall through to the last branch and keep their regular-expression meaning.
      part.text += "\\$";
      part.any = true;
    } else {
      part.text += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      part.any = true;
    }
  }
  const size_t most = shape == PatternShape::InSchema ? 3 : shape == PatternShape::Schema ? 2 : 1;
  if (parts.size() > most) {
    result.error = "improper qualified name (too many dotted names): " + std::string(pattern);
    return result;
  }
  if (shape == PatternShape::Schema && parts.size() == 2) {
    result.error = "cross-database references are not implemented: " + std::string(pattern);
    return result;
  }
  auto anchored = [](const PartBuilder& part) -> std::optional<std::string> {
    // An empty part (`s2.`) matches every name, as `*` does.
    if (part.text.empty() || part.text == ".*") return std::nullopt;
    // The parentheses keep alternatives inside the anchors: `a|b` gives ^(a|b)$, while ^a|b$ would
    // also match names that merely start with a.
    return "^(" + part.text + ")$";
  };
  const PartBuilder& name = parts.back();
  result.name = anchored(name);
  if (parts.size() >= 2) {
    // Set even where the schema part matches everything. So `*.t1` yields no schema test and no
    // visibility test either, and finds t1 in every schema.
    result.qualified = true;
    result.schema = anchored(parts[parts.size() - 2]);
  }
  if (parts.size() == 3) result.database = parts[0].text;
  return result;
}

std::string sqlLiteral(std::string_view text) {
  // E'' reads backslashes the same whatever standard_conforming_strings says.
  std::string out = "E'";
  for (char c : text) {
    // Doubles quotes and backslashes: `it's` becomes E'it''s' and `a\b` becomes E'a\\b'.
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

std::vector<std::string> patternConditions(const std::optional<std::string>& pattern,
                                           PatternShape shape, const std::string& currentDatabase,
                                           const std::string& schemaColumn,
                                           const std::string& nameColumn,
                                           const std::string& altName,
                                           const std::string& visibility, std::string* error) {
  std::vector<std::string> conditions;
  if (!pattern) {
    if (!visibility.empty()) conditions.push_back(visibility);
    return conditions;
  }
  NamePattern read = readNamePattern(*pattern, shape);
  if (read.error.empty() && read.database && *read.database != currentDatabase)
    read.error = "cross-database references are not implemented: " + *pattern;
  // The list stays empty on failure. A caller must look at `error` before running its query, as an
  // empty list would filter nothing.
  if (!read.error.empty()) {
    if (error) *error = read.error;
    return conditions;
  }
  // The operator is named with its schema so that the session's search_path cannot put another `~`
  // in its place.
  auto matches = [](const std::string& column, const std::string& regex) {
    return column + " OPERATOR(pg_catalog.~) " + sqlLiteral(regex) + " COLLATE pg_catalog.default";
  };
  if (read.schema && !schemaColumn.empty())
    conditions.push_back(matches(schemaColumn, *read.schema));
  if (read.name) {
    std::string test = matches(nameColumn, *read.name);
    // The parentheses matter because callers join the conditions with AND, which binds tighter
    // than OR.
    if (!altName.empty()) test = "(" + test + "\n        OR " + matches(altName, *read.name) + ")";
    conditions.push_back(test);
  }
  if (!read.qualified && !visibility.empty()) conditions.push_back(visibility);
  return conditions;
}

}  // namespace pgshell
