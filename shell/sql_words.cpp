// Reading table names and transaction words out of SQL text.
#include "shell/sql_words.h"

#include <cctype>

#include "shell/text_util.h"

namespace pgshell {

// Works on the text alone, taking what follows the first " from " in any letter case: "select *
// from emp where id = 1" gives "emp".
std::optional<std::string> selectTableName(std::string_view sql) {
  constexpr std::string_view from = " from ";
  // The strict comparison demands at least one character after the match, so text ending in " from
  // " yields no name.
  for (size_t i = 0; i + from.size() < sql.size(); ++i) {
    if (!equalsNoCase(sql.substr(i, from.size()), from)) continue;
    size_t start = i + from.size();
    size_t end = start;
    // Any white space ends the name, as for the plugin and the server.
    while (end < sql.size() && sql[end] != ',' && !std::isspace(static_cast<unsigned char>(sql[end]))) ++end;
    return std::string(sql.substr(start, end - start));
  }
  return std::nullopt;
}

bool isUsableTableName(std::string_view name) {
  if (name.empty()) return false;
  size_t quotes = 0;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == ';' || c == '(' || c == ')') return false;
    if (c == '"') ++quotes;
  }
  // Quotes must pair up: "a"."b" has four and passes, a single opening quote fails.
  return quotes % 2 == 0;
}

bool isSelectText(std::string_view sql) { return firstWordLowered(sql) == "select"; }

TransactionEffect transactionEffect(std::string_view sql) {
  std::string word = firstWordLowered(sql);
  if (word == "begin" || word == "start") return TransactionEffect::Opens;
  if (word == "commit" || word == "end" || word == "abort") return TransactionEffect::Ends;
  if (word == "rollback") {
    // ROLLBACK TO returns to a savepoint and leaves the transaction open. Trimming puts the word
    // at position 0, so cutting its length leaves " to sp1" from "rollback to sp1".
    std::string_view rest = trim(sql).substr(word.size());
    std::string next = firstWordLowered(rest);
    return next == "to" ? TransactionEffect::None : TransactionEffect::Ends;
  }
  return TransactionEffect::None;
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
