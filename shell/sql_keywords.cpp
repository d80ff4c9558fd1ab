// Keyword lists for completion.
#include "shell/sql_keywords.h"

#include <cctype>

namespace pgshell {

namespace {

const char* const statementWords[] = {
    "ABORT",   "ALTER",   "ANALYZE", "BEGIN",   "CALL",       "CHECKPOINT", "CLOSE",     "CLUSTER",
    "COMMENT", "COMMIT",  "COPY",    "CREATE",  "DEALLOCATE", "DECLARE",    "DELETE",    "DISCARD",
    "DO",      "DROP",    "END",     "EXECUTE", "EXPLAIN",    "FETCH",      "GRANT",     "IMPORT",
    "INSERT",  "LISTEN",  "LOCK",    "MERGE",   "MOVE",       "NOTIFY",     "PREPARE",   "REASSIGN",
    "REFRESH", "REINDEX", "RELEASE", "RESET",   "REVOKE",     "ROLLBACK",   "SAVEPOINT", "SECURITY",
    "SELECT",  "SET",     "SHOW",    "START",   "TABLE",      "TRUNCATE",   "UNLISTEN",  "UPDATE",
    "VACUUM",  "VALUES",  "WITH",
};

const char* const clauseWords[] = {
    "ALL",     "AND",    "AS",        "ASC",   "BETWEEN", "BY",     "CASE",      "CAST",  "CROSS",
    "DEFAULT", "DESC",   "DISTINCT",  "ELSE",  "END",     "EXCEPT", "EXISTS",    "FALSE", "FROM",
    "FULL",    "GROUP",  "HAVING",    "ILIKE", "IN",      "INNER",  "INTERSECT", "INTO",  "IS",
    "JOIN",    "LEFT",   "LIKE",      "LIMIT", "NOT",     "NULL",   "OFFSET",    "ON",    "OR",
    "ORDER",   "OUTER",  "RETURNING", "RIGHT", "SELECT",  "SET",    "THEN",      "TRUE",  "UNION",
    "USING",   "VALUES", "WHEN",      "WHERE", "WINDOW",  "WITH",
};

template <size_t N>
std::vector<std::string> cased(const char* const (&words)[N], std::string_view typed) {
  const bool lower = !typed.empty() && std::islower(static_cast<unsigned char>(typed[0]));
  std::vector<std::string> out;
  out.reserve(N);
  for (const char* word : words) {
    std::string text = word;
    if (lower) {
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

std::vector<std::string> statementKeywords(std::string_view typed) {
  return cased(statementWords, typed);
}

std::vector<std::string> clauseKeywords(std::string_view typed) {
  return cased(clauseWords, typed);
}

}  // namespace pgshell
