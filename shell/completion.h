// What tab completion offers at a place in the input: meta-commands, table
// names, column names, type names or fixed words. Pure: the candidates are
// fetched by the caller.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pgshell {

struct CompletionRequest {
  enum class Kind {
    None,
    MetaCommand,     // the meta-command names
    Table,           // table names
    SqlName,         // table names and the columns of `tables`
    InsertColumn,    // columns of tables[0], each followed by ':'
    InsertType,      // `prefix` (the "col:" part) followed by each type name
    EditColumn,      // columns of the last result, each followed by '='
    DataSourceName,  // stored data-source names
    Words,           // `words`
  };
  Kind kind = Kind::None;
  std::vector<std::string> tables;
  std::vector<std::string> words;
  std::string prefix;
};

// `input` is what was typed up to the cursor: pending SQL lines joined by
// '\n' and the current line, whose last blank-separated word is the one
// being completed.
CompletionRequest completionFor(std::string_view input);

// The candidates among `names` that start with `word`, sorted, no duplicates.
std::vector<std::string> matching(const std::vector<std::string>& names, std::string_view word);

}  // namespace pgshell
