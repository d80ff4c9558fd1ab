// Reading table names and transaction words out of SQL text.
#include "shell/sql_words.h"

#include <cctype>

#include "shell/text_util.h"
#include "sql/select_table.h"

namespace pgshell {

std::optional<std::string> selectTableName(std::string_view sql) {
  pgsql::SelectTable table = pgsql::selectTable(sql);
  if (!table.found) return std::nullopt;
  return std::move(table.name);
}

bool isSelectText(std::string_view sql) { return firstWordLowered(sql) == "select"; }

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
