// \gdesc: the names and types of the query buffer's result columns, never
// running the query. Both paths describe it alike: the query becomes a
// temporary view inside a savepoint (or a transaction of its own), its
// columns are read from the catalog, and the savepoint is rolled back.
#include <cctype>
#include <cstdio>

#include "shell/runner.h"
#include "shell/text_util.h"
#include "sql/lexer.h"

namespace pgshell {

namespace {
constexpr const char* describedView = "pgshell_gdesc_view";
constexpr const char* describeSavepoint = "pgshell_gdesc_savepoint";

// The first word, lower case.
std::string firstWord(std::string_view text) {
  size_t at = 0;
  while (at < text.size() &&
         (text[at] == '(' || std::isspace(static_cast<unsigned char>(text[at]))))
    ++at;
  std::string word;
  while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])))
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[at++])));
  return word;
}

// True when code follows a ';' outside literals, names and comments: a
// second statement, which the view's text would run after making the view.
bool holdsSeveralStatements(const std::string& query, pgsql::PlainLiterals plain) {
  pgsql::Lexer lexer(query, plain);
  pgsql::Token token;
  bool ended = false;
  while (lexer.next(token)) {
    if (token.kind == pgsql::TokenKind::Space || token.kind == pgsql::TokenKind::LineComment ||
        token.kind == pgsql::TokenKind::BlockComment)
      continue;
    if (ended) return true;
    ended = token.kind == pgsql::TokenKind::Other && query[token.begin] == ';';
  }
  return false;
}

// Statements a view can hold: their result columns are the view's.
bool isQuery(const std::string& word) {
  return word == "select" || word == "values" || word == "table" || word == "with";
}

// Statements that never give rows: psql reports no result for them.
bool givesNoRows(const std::string& word) {
  for (const char* none :
       {"create",  "drop",     "alter",      "set",    "reset",     "begin",   "start",
        "commit",  "end",      "rollback",   "abort",  "savepoint", "release", "grant",
        "revoke",  "truncate", "comment",    "lock",   "vacuum",    "analyze", "cluster",
        "reindex", "discard",  "listen",     "notify", "unlisten",  "prepare", "deallocate",
        "declare", "close",    "checkpoint", "load",   "security"})
    if (word == none) return true;
  return false;
}
}  // namespace

void Runner::describeResult(std::string query, const std::string& location) {
  previousQuery_ = query;
  if (echoMode() == "queries") {
    std::fprintf(stdout, "%s\n", query.c_str());
    std::fflush(stdout);
  }
  while (!query.empty() &&
         (query.back() == ';' || std::isspace(static_cast<unsigned char>(query.back()))))
    query.pop_back();
  const std::string word = firstWord(query);
  if (givesNoRows(word)) {
    std::fputs("The command has no result, or the result has no columns.\n", stdout);
    return;
  }
  // psql's description never runs anything; a text of several statements
  // would run the later ones here (a COMMIT among them would even keep them).
  if (holdsSeveralStatements(query, session_.plainLiterals()))
    return complain("\\gdesc: cannot describe more than one statement at once", location);
  if (!isQuery(word))
    return complain(
        "\\gdesc: only a query (SELECT, VALUES, TABLE or WITH) can be described "
        "without running it",
        location);
  if (session_.transactionFailed()) {
    // The server refuses everything now: its own words say so, as psql shows them.
    execute("SELECT", location);
    return;
  }
  const bool inTransaction = session_.transactionOpen();
  if (!session_.runHidden(inTransaction ? std::string("SAVEPOINT ") + describeSavepoint
                                        : std::string("BEGIN")))
    return complain("\\gdesc: could not set a savepoint to describe the query in", location);
  const std::string prefix = std::string("CREATE TEMP VIEW ") + describedView + " AS ";
  // A data-modifying WITH is refused by the server here (a view cannot hold
  // one), and is not run to learn its columns.
  outcomeHook_ = [&prefix](Outcome& outcome) {
    outcome.status.clear();  // the view's tag is no part of the answer
    if (outcome.ok) return;
    // The error points into the query as written, not into the view around it.
    if (outcome.serverError &&
        outcome.serverError->position > static_cast<int32_t>(prefix.size()) &&
        outcome.positionText.compare(0, prefix.size(), prefix) == 0) {
      outcome.serverError->position -= static_cast<int32_t>(prefix.size());
      outcome.positionText.erase(0, prefix.size());
    }
  };
  const bool made = execute(prefix + query, location);
  outcomeHook_ = nullptr;
  if (made) {
    execute(std::string("SELECT a.attname AS \"Column\", "
                        "pg_catalog.format_type(a.atttypid, a.atttypmod) AS \"Type\" "
                        "FROM pg_catalog.pg_attribute a WHERE a.attrelid = "
                        "'pg_temp.") +
                describedView +
                "'::pg_catalog.regclass "
                "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            location);
  }
  if (inTransaction) {
    static_cast<void>(
        session_.runHidden(std::string("ROLLBACK TO SAVEPOINT ") + describeSavepoint));
    static_cast<void>(session_.runHidden(std::string("RELEASE SAVEPOINT ") + describeSavepoint));
  } else {
    static_cast<void>(session_.runHidden("ROLLBACK"));
  }
}

}  // namespace pgshell
