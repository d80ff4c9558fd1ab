// Choosing what tab completion offers.
#include "shell/completion.h"

#include <algorithm>

#include "shell/sql_keywords.h"
#include "shell/text_util.h"

namespace pgshell {

namespace {
// Works out from the text before the cursor what kind of name tab completion should offer, and
// filters candidate names by the typed word. completionFor isolates the last word, then either
// passes a backslash command line to metaCompletion or looks for table keywords in the SQL before
// the word. The result is a request that says what to look up; it holds actual choices only for
// fixed word lists. matching then narrows a list of names to those that fit.
bool isWordChar(char c) {
  // Bytes from 0x80 up keep UTF-8 names in one piece; the cast is needed because char may be
  // signed. The dot and the double quote keep qualified and quoted names whole.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '"' || static_cast<unsigned char>(c) >= 0x80;
}

std::vector<std::string> blankSeparated(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // The test drops the empty word that trailing blanks would leave.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Words of SQL: runs of name characters; everything else separates them.
std::vector<std::string> sqlWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !isWordChar(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && isWordChar(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

bool introducesTable(const std::string& word) {
  for (const char* keyword : {"from", "join", "into", "update", "table"}) {
    if (equalsNoCase(word, keyword)) return true;
  }
  return false;
}

// The words of an ArgumentCompletion::Words list before their ':' (index 1),
// or the values of the word `chosen` (index 2).
void wordsCompletion(const char* list, size_t index, const std::string& chosen,
                     CompletionRequest* request) {
  std::vector<std::string> choices = blankSeparated(list);
  if (index == 1) {
    request->kind = CompletionRequest::Kind::Words;
    for (const std::string& choice : choices)
      request->words.push_back(choice.substr(0, choice.find(':')));
    return;
  }
  if (index != 2) return;
  for (const std::string& choice : choices) {
    size_t colon = choice.find(':');
    if (colon == std::string::npos || choice.compare(0, colon, chosen) != 0 ||
        colon != chosen.size())
      continue;
    std::string values = choice.substr(colon + 1);
    if (values == dataSourceValues) {
      request->kind = CompletionRequest::Kind::DataSourceName;
      return;
    }
    request->kind = CompletionRequest::Kind::Words;
    for (size_t start = 0; start <= values.size();) {
      size_t bar = values.find('|', start);
      if (bar == std::string::npos) bar = values.size();
      if (bar > start) request->words.push_back(values.substr(start, bar - start));
      start = bar + 1;
    }
    return;
  }
}

CompletionRequest metaCompletion(std::string_view line, std::string_view word,
                                 const std::vector<CommandCompletion>& commands) {
  CompletionRequest request;
  std::string_view head = line.substr(0, line.size() - word.size());
  std::vector<std::string> words = blankSeparated(head);
  // `head` must hold at least one word, since words[0] is read without a check.
  const std::string& name = words[0];
  // The command itself is word 0, so the count of words before the cursor is the index of the next
  // one: 1 for the first argument.
  size_t index = words.size();  // the position of the word being completed
  const ArgumentCompletion* arguments = nullptr;
  for (const CommandCompletion& command : commands) {
    if (name == command.name) arguments = &command.arguments;
  }
  if (arguments == nullptr) return request;
  using ArgKind = ArgumentCompletion::Kind;
  if (arguments->kind == ArgKind::Table) {
    if (index == 1) request.kind = CompletionRequest::Kind::Table;
  } else if (arguments->kind == ArgKind::Insert) {
    if (index == 1) {
      request.kind = CompletionRequest::Kind::Table;
    } else if (size_t colon = word.find(':'); colon != std::string_view::npos) {
      // A type is offered only until '=' is typed, as what follows is a value. For "id:in" the
      // prefix is "id:", the part in front of the type.
      if (word.find('=') == std::string_view::npos) {
        request.kind = CompletionRequest::Kind::InsertType;
        request.prefix = std::string(word.substr(0, colon + 1));
      }
    } else if (word.find('=') == std::string_view::npos) {
      request.kind = CompletionRequest::Kind::InsertColumn;
      request.tables.push_back(words[1]);
    }
  } else if (arguments->kind == ArgKind::Edit) {
    if (index >= 2 && word.find('=') == std::string_view::npos) {
      request.kind = CompletionRequest::Kind::EditColumn;
    }
  } else if (arguments->kind == ArgKind::Words) {
    wordsCompletion(arguments->words, index, index >= 2 ? words[1] : std::string(), &request);
  } else if (arguments->kind == ArgKind::Sql) {
    // The text after the command name is completed as SQL input of its own. `name` is found in the
    // line because it was cut from it.
    return completionFor(line.substr(line.find(name) + name.size()), commands);
  }
  return request;
}
}  // namespace

CompletionRequest completionFor(std::string_view input,
                                const std::vector<CommandCompletion>& commands) {
  // The word being completed runs back from the end to the last blank.
  size_t lineStart = input.rfind('\n');
  std::string_view line = lineStart == std::string_view::npos ? input : input.substr(lineStart + 1);
  size_t wordStart = line.find_last_of(" \t");
  std::string_view word = wordStart == std::string_view::npos ? line : line.substr(wordStart + 1);
  std::string_view head = line.substr(0, line.size() - word.size());

  CompletionRequest request;
  bool firstLine = lineStart == std::string_view::npos;
  if (firstLine && trim(head).empty() && !word.empty() && word[0] == '\\') {
    request.kind = CompletionRequest::Kind::MetaCommand;
    return request;
  }
  std::string_view bareLine = trim(line);
  if (firstLine && !bareLine.empty() && bareLine[0] == '\\')
    return metaCompletion(line, word, commands);

  std::string_view sqlBefore = input.substr(0, input.size() - word.size());
  // Only the statement being typed counts: what follows its last ';'.
  if (size_t end = sqlBefore.rfind(';'); end != std::string_view::npos)
    sqlBefore = sqlBefore.substr(end + 1);
  std::vector<std::string> words = sqlWords(sqlBefore);
  std::string_view tail = trim(sqlBefore);
  // Where a statement starts, the words that open one.
  if (words.empty()) {
    request.kind = CompletionRequest::Kind::Words;
    request.words = statementKeywords(word);
    return request;
  }
  // Right after FROM, JOIN, INTO, UPDATE or TABLE comes a table name.
  if (!words.empty() && introducesTable(words.back()) && tail.size() >= words.back().size() &&
      equalsNoCase(tail.substr(tail.size() - words.back().size()), words.back())) {
    request.kind = CompletionRequest::Kind::Table;
    return request;
  }
  request.kind = CompletionRequest::Kind::SqlName;
  request.words = clauseKeywords(word);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (introducesTable(words[i])) request.tables.push_back(words[i + 1]);
  }
  return request;
}

std::vector<std::string> matching(const std::vector<std::string>& names, std::string_view word) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    // The comparison is case-sensitive. An empty word matches all names, and a name shorter than
    // the word does not match.
    if (name.compare(0, word.size(), word) == 0) found.push_back(name);
  }
  // Sorting comes first because std::unique removes only neighbouring duplicates.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace pgshell
