// Reading table names and transaction words out of SQL text.
#include "shell/sql_words.h"

#include <cctype>
#include <vector>

#include "shell/text_util.h"
#include "sql/lexer.h"
#include "sql/select_table.h"

namespace pgshell {

std::optional<std::string> selectTableName(std::string_view sql) {
  pgsql::SelectTable table = pgsql::selectTable(sql);
  if (!table.found) return std::nullopt;
  return std::move(table.name);
}

bool isSelectText(std::string_view sql) { return firstWordLowered(sql) == "select"; }

bool storesRowsInTable(std::string_view sql) {
  const std::string first = firstWordLowered(sql);
  if (first == "create") return true;
  if (first != "select" && first != "with") return false;
  pgsql::Lexer lexer(sql, pgsql::PlainLiterals::Standard);
  pgsql::Token token;
  int depth = 0;
  while (lexer.next(token)) {
    const std::string_view text = sql.substr(token.begin, token.end - token.begin);
    if (token.kind == pgsql::TokenKind::Other && text == "(") ++depth;
    if (token.kind == pgsql::TokenKind::Other && text == ")") --depth;
    if (token.kind == pgsql::TokenKind::Word && depth == 0 && text.size() == 4 &&
        std::tolower(static_cast<unsigned char>(text[0])) == 'i' &&
        std::tolower(static_cast<unsigned char>(text[1])) == 'n' &&
        std::tolower(static_cast<unsigned char>(text[2])) == 't' &&
        std::tolower(static_cast<unsigned char>(text[3])) == 'o') {
      return true;
    }
  }
  return false;
}

namespace {
// The first `count` words of `sql`, lowered (letters only, as firstWordLowered).
std::vector<std::string> leadingWords(std::string_view sql, size_t count) {
  std::vector<std::string> words;
  std::string_view rest = trim(sql);
  while (words.size() < count) {
    std::string word = firstWordLowered(rest);
    if (word.empty()) break;
    rest = trim(rest).substr(word.size());
    words.push_back(std::move(word));
  }
  return words;
}
}  // namespace

TransactionEffect transactionEffect(std::string_view sql) {
  const std::vector<std::string> words = leadingWords(sql, 5);
  const std::string word = words.empty() ? "" : words[0];
  if (word == "begin" || word == "start") return TransactionEffect::Opens;
  const bool ending = word == "commit" || word == "end" || word == "abort" || word == "rollback";
  if (!ending) return TransactionEffect::None;
  // ROLLBACK TO a savepoint leaves the transaction; COMMIT PREPARED is none.
  if (words.size() > 1 && (words[1] == "to" || words[1] == "prepared"))
    return TransactionEffect::None;
  for (size_t i = 1; i + 1 < words.size(); ++i)
    if (words[i] == "and" && words[i + 1] == "chain") return TransactionEffect::Chains;
  return TransactionEffect::Ends;
}

bool isTransactionCommand(std::string_view sql) {
  const std::vector<std::string> words = leadingWords(sql, 2);
  if (words.empty()) return false;
  for (const char* word :
       {"begin", "start", "commit", "end", "abort", "rollback", "savepoint", "release"})
    if (words[0] == word) return true;
  return words[0] == "prepare" && words.size() > 1 && words[1] == "transaction";
}

bool refusesTransactionBlock(std::string_view sql) {
  const std::vector<std::string> words = leadingWords(sql, 4);
  if (words.empty()) return false;
  const std::string& first = words[0];
  auto at = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
  if (first == "vacuum") return true;
  if (first == "cluster") return words.size() == 1;  // of every table
  if (first == "alter") return at(1) == "system";
  if (first == "discard") return at(1) == "all";
  if (first == "reindex") {
    // REINDEX DATABASE and SYSTEM, and any REINDEX ... CONCURRENTLY's first words.
    return at(1) == "database" || at(1) == "system" || at(2) == "concurrently";
  }
  if (first == "create" || first == "drop") {
    if (at(1) == "database" || at(1) == "tablespace" || at(1) == "subscription") return true;
    // CREATE [UNIQUE] INDEX CONCURRENTLY, DROP INDEX CONCURRENTLY.
    if (at(1) == "index") return at(2) == "concurrently";
    if (at(1) == "unique") return at(2) == "index" && at(3) == "concurrently";
  }
  return false;
}

// Looks for the letters anywhere, even inside a longer word such as "prefetched", so true only
// means that binary rows are possible. Setting bit 0x20 folds upper case to lower.
bool mayGiveBinaryRows(std::string_view sql) {
  static constexpr std::string_view word = "fetch";
  for (size_t at = 0; at + word.size() <= sql.size(); ++at) {
    size_t k = 0;
    while (k < word.size() && (sql[at + k] | 0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace pgshell
