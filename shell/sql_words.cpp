// Reading table names and transaction words out of SQL text.
#include "shell/sql_words.h"

#include <cctype>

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

TransactionEffect transactionEffect(std::string_view sql) {
  std::string word = firstWordLowered(sql);
  if (word == "begin" || word == "start") return TransactionEffect::Opens;
  if (word == "commit" || word == "end" || word == "abort") return TransactionEffect::Ends;
  if (word == "rollback") {
    std::string_view rest = trim(sql).substr(word.size());
    std::string next = firstWordLowered(rest);
    return next == "to" ? TransactionEffect::None : TransactionEffect::Ends;
  }
  return TransactionEffect::None;
}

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
