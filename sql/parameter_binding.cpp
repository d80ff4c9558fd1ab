// Placeholder scanning and replacement.
#include "sql/parameter_binding.h"

#include <cctype>

namespace pgsql {

namespace {

// Index just past the string literal whose opening quote is at `open`.
size_t pastQuoted(std::string_view t, size_t open, char quote, bool backslashes) {
  size_t i = open + 1;
  while (i < t.size()) {
    char c = t[i];
    if (backslashes && c == '\\') {
      i += 2;
    } else if (c == quote) {
      if (i + 1 < t.size() && t[i + 1] == quote) i += 2;   // doubled: still inside
      else return i + 1;
    } else {
      ++i;
    }
  }
  return t.size();
}

bool tagByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

// Index just past the dollar-quoted body opening at `open` ("$tag$"), or
// `open` + 1 when no such opening is there (a lone '$' or a parameter "$1").
size_t pastDollarQuoted(std::string_view t, size_t open) {
  size_t i = open + 1;
  if (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) return open + 1;
  while (i < t.size() && tagByte(t[i])) ++i;
  if (i >= t.size() || t[i] != '$') return open + 1;
  std::string_view tag = t.substr(open, i + 1 - open);
  size_t close = t.find(tag, i + 1);
  return close == std::string_view::npos ? t.size() : close + tag.size();
}

// Calls `placeholder(i)` for each placeholder at index i and answers the
// count. Everything that may hold a '?' of its own is skipped whole.
template <class F>
size_t scan(std::string_view t, F placeholder) {
  size_t count = 0;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    char next = i + 1 < t.size() ? t[i + 1] : 0;
    if (c == '\'') {
      i = pastQuoted(t, i, '\'', true);
    } else if (c == '"') {
      i = pastQuoted(t, i, '"', false);
    } else if (c == '-' && next == '-') {
      size_t end = t.find('\n', i);
      i = end == std::string_view::npos ? t.size() : end + 1;
    } else if (c == '/' && next == '*') {
      size_t end = t.find("*/", i + 2);
      i = end == std::string_view::npos ? t.size() : end + 2;
    } else if (c == '$' && (i == 0 || !tagByte(t[i - 1]))) {
      i = pastDollarQuoted(t, i);
    } else if (c == '?') {
      placeholder(i);
      ++count;
      ++i;
    } else {
      ++i;
    }
  }
  return count;
}

}  // namespace

size_t countPlaceholders(std::string_view text) {
  return scan(text, [](size_t) {});
}

bool bindParameters(std::string_view text, const std::vector<std::string>& literals,
                    std::string& out, std::string& error) {
  size_t wanted = countPlaceholders(text);
  if (wanted != literals.size()) {
    error = "the statement has " + std::to_string(wanted) + " placeholder" +
            (wanted == 1 ? "" : "s") + " but " + std::to_string(literals.size()) +
            (literals.size() == 1 ? " value was" : " values were") + " given; nothing was sent";
    return false;
  }
  out.clear();
  size_t copied = 0, next = 0;
  scan(text, [&](size_t at) {
    out.append(text.substr(copied, at - copied));
    out += literals[next++];
    copied = at + 1;
  });
  out.append(text.substr(copied));
  return true;
}

}  // namespace pgsql
