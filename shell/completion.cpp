// Choosing what tab completion offers.
#include "shell/completion.h"

#include <algorithm>

#include "shell/text_util.h"

namespace pgshell {

namespace {
bool isWordChar(char c) {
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

CompletionRequest metaCompletion(std::string_view line, std::string_view word) {
  CompletionRequest request;
  std::string_view head = line.substr(0, line.size() - word.size());
  std::vector<std::string> words = blankSeparated(head);
  const std::string& name = words[0];
  size_t index = words.size();  // the position of the word being completed
  if (name == "\\d" || name == "\\di") {
    if (index == 1) request.kind = CompletionRequest::Kind::Table;
  } else if (name == "\\insert") {
    if (index == 1) {
      request.kind = CompletionRequest::Kind::Table;
    } else if (size_t colon = word.find(':'); colon != std::string_view::npos) {
      if (word.find('=') == std::string_view::npos) {
        request.kind = CompletionRequest::Kind::InsertType;
        request.prefix = std::string(word.substr(0, colon + 1));
      }
    } else if (word.find('=') == std::string_view::npos) {
      request.kind = CompletionRequest::Kind::InsertColumn;
      request.tables.push_back(words[1]);
    }
  } else if (name == "\\edit") {
    if (index >= 2 && word.find('=') == std::string_view::npos) {
      request.kind = CompletionRequest::Kind::EditColumn;
    }
  } else if (name == "\\datasource") {
    if (index == 1) {
      request.kind = CompletionRequest::Kind::Words;
      request.words = {"new", "list", "open"};
    } else if (index == 2 && words[1] == "open") {
      request.kind = CompletionRequest::Kind::DataSourceName;
    }
  } else if (name == "\\timing" || name == "\\x" || name == "\\t") {
    if (index == 1) {
      request.kind = CompletionRequest::Kind::Words;
      request.words = {"on", "off"};
      if (name == "\\x") request.words.push_back("auto");
    }
  } else if (name == "\\pset") {
    request.kind = CompletionRequest::Kind::Words;
    if (index == 1) {
      request.words = {"format", "null", "pager", "tuples_only"};
    } else if (index == 2 && words[1] == "format") {
      request.words = {"aligned", "unaligned", "csv", "json"};
    } else if (index == 2 && (words[1] == "pager" || words[1] == "tuples_only")) {
      request.words = {"on", "off"};
    } else {
      request.kind = CompletionRequest::Kind::None;
    }
  } else if (name == "\\exec") {
    return completionFor(line.substr(line.find(name) + name.size()));
  }
  return request;
}
}  // namespace

CompletionRequest completionFor(std::string_view input) {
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
  if (firstLine && !bareLine.empty() && bareLine[0] == '\\') return metaCompletion(line, word);

  std::string_view sqlBefore = input.substr(0, input.size() - word.size());
  std::vector<std::string> words = sqlWords(sqlBefore);
  std::string_view tail = trim(sqlBefore);
  // Right after FROM, JOIN, INTO, UPDATE or TABLE comes a table name.
  if (!words.empty() && introducesTable(words.back()) && tail.size() >= words.back().size() &&
      equalsNoCase(tail.substr(tail.size() - words.back().size()), words.back())) {
    request.kind = CompletionRequest::Kind::Table;
    return request;
  }
  request.kind = CompletionRequest::Kind::SqlName;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (introducesTable(words[i])) request.tables.push_back(words[i + 1]);
  }
  return request;
}

std::vector<std::string> matching(const std::vector<std::string>& names, std::string_view word) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name.compare(0, word.size(), word) == 0) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace pgshell
