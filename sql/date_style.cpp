// DateStyle with ISO output and the database's own input order.
#include "sql/date_style.h"

#include <cstddef>

namespace pgsql {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool startsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (upper(text[i]) != word[i]) return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string dateStyleStatement(std::string_view reported) {
  if (reported.empty()) return {};  // every server reports it; a peer that does not has none
  const std::size_t comma = reported.find(',');
  const std::string_view style = trimmed(reported.substr(0, comma));
  if (style.size() == 3 && startsWithNoCase(style, "ISO")) return {};
  // The statement is made of fixed words only, whatever the server sent.
  static const char* const orders[] = {"MDY", "DMY", "YMD"};
  if (comma != std::string_view::npos) {
    const std::string_view order = trimmed(reported.substr(comma + 1));
    for (const char* known : orders)
      if (order.size() == 3 && startsWithNoCase(order, known))
        return std::string("SET DateStyle = 'ISO, ") + known + "'";
  }
  return "SET DateStyle = 'ISO'";
}

}  // namespace pgsql
