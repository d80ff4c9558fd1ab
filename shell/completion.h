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
    SqlName,         // table names, the columns of `tables` and the keywords in `words`
    InsertColumn,    // columns of tables[0], each followed by ':'
    InsertType,      // `prefix` (the "col:" part) followed by each type name
    EditColumn,      // columns of the last result, each followed by '='
    DataSourceName,  // stored data-source names
    Words,           // `words` (SQL keywords where a statement starts)
  };
  Kind kind = Kind::None;
  std::vector<std::string> tables;
  std::vector<std::string> words;
  std::string prefix;
};

// How a meta-command's arguments complete; each row of the command table
// (Session::metaCommands) holds one, so a new command brings its own.
struct ArgumentCompletion {
  enum class Kind {
    None,    // nothing to offer
    Table,   // a table name as the first argument
    Insert,  // TABLE, then "col:" from its columns and "col:type" from the type names
    Edit,    // ROW, then "col=" from the columns of the last result
    Words,   // the first argument from `words`, the second from the chosen word's values
    Sql,     // the arguments are SQL, completed as such
  };
  Kind kind = Kind::None;
  // For Words: blank-separated words, each with its values after ':' split by
  // '|' ("format:aligned|csv null pager:on|off"), or dataSourceValues for the
  // stored data-source names.
  const char* words = "";
};
constexpr char dataSourceValues[] = "{datasource}";

struct CommandCompletion {
  const char* name;  // "\pset"
  ArgumentCompletion arguments;
};

// `input` is what was typed up to the cursor: pending SQL lines joined by
// '\n' and the current line, whose last blank-separated word is the one
// being completed. A meta-command's arguments complete as its entry in
// `commands` says; one not there offers nothing.
CompletionRequest completionFor(std::string_view input,
                                const std::vector<CommandCompletion>& commands);

// The candidates among `names` that start with `word`, sorted, no duplicates.
std::vector<std::string> matching(const std::vector<std::string>& names, std::string_view word);

}  // namespace pgshell
