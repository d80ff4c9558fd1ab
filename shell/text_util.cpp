// Small text helpers shared by the shell.
#include "shell/text_util.h"

namespace pgshell {

namespace {
// Compares, trims and picks words byte by byte with fixed ASCII rules, so results do not depend on
// the locale. The other functions build on lower and isSpace.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // The size check comes first, so a text shorter than the prefix is false; an empty prefix
  // matches any text.
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  // The view points into the caller's bytes; text of blanks alone gives an empty view.
  return text.substr(begin, end - begin);
}

std::string firstWordLowered(std::string_view text) {
  text = trim(text);
  std::string word;
  for (char c : text) {
    char l = lower(c);
    // Stops at the first non-letter: "ROLLBACK;" gives "rollback", and "\d" gives an empty word.
    if (l < 'a' || l > 'z') break;
    word += l;
  }
  return word;
}

std::string withoutLineEnd(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  return std::string(text.substr(0, end));
}

}  // namespace pgshell
