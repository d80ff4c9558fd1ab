// Splitting of meta-command arguments and reading of name=value assignments.
#include "shell/arguments.h"

namespace pgshell {

namespace {
// Cuts a meta-command's text into arguments and reads an argument as a column assignment.
// splitArguments removes the quotes but keeps one flag per byte, and parseAssignment uses those
// flags through findBare, slice and isBare, so quoted '=', ':' and \N stay plain text. Text and
// flags must keep the same length.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

size_t Argument::findBare(char c, size_t from) const {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == c && !quoted[i]) return i;
  }
  return std::string::npos;
}

bool Argument::isBare(std::string_view word) const {
  if (text != word) return false;
  for (bool q : quoted) {
    if (q) return false;
  }
  return true;
}

// Takes the bytes from `from` up to but not including `to`, with their flags.
Argument Argument::slice(size_t from, size_t to) const {
  Argument part;
  // Covers an empty value: for "a=" the slice starts at 2, the end of the text, and comes back
  // empty.
  if (from >= text.size()) return part;
  size_t end = to == std::string::npos || to > text.size() ? text.size() : to;
  part.text = text.substr(from, end - from);
  part.quoted.assign(quoted.begin() + static_cast<std::ptrdiff_t>(from),
                     quoted.begin() + static_cast<std::ptrdiff_t>(end));
  return part;
}

namespace {
int digitValue(char c, int base) {
  if (c >= '0' && c <= '9' && c - '0' < base) return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte a backslash escape at text[i] (the byte after the backslash)
// stands for; `i` moves past it.
char escaped(std::string_view text, size_t& i) {
  const char c = text[i++];
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'b':
      return '\b';
    case 'r':
      return '\r';
    case 'f':
      return '\f';
    default:
      break;
  }
  const bool hex = c == 'x' && i < text.size() && digitValue(text[i], 16) >= 0;
  if (hex || digitValue(c, 8) >= 0) {
    const int base = hex ? 16 : 8;
    int value = hex ? 0 : c - '0';
    for (int digits = hex ? 0 : 1; digits < (hex ? 2 : 3) && i < text.size(); ++digits) {
      const int d = digitValue(text[i], base);
      if (d < 0) break;
      value = value * base + d;
      ++i;
    }
    return static_cast<char>(value);
  }
  return c;
}
}  // namespace

SplitResult splitArguments(std::string_view text, Quotes quotes) {
  SplitResult result;
  const bool escapes = quotes == Quotes::Escapes;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size()) break;
    Argument argument;
    while (i < text.size() && !isBlank(text[i])) {
      if (escapes && text[i] == '"') {
        // Kept whole with its quotes (psql's "..." in a command's words).
        size_t close = i + 1;
        while (close < text.size() && text[close] != '"') ++close;
        if (close == text.size()) {
          result.arguments.clear();
          result.error = "unterminated quoted string";
          return result;
        }
        for (size_t k = i; k <= close; ++k) {
          argument.text += text[k];
          argument.quoted.push_back(true);
        }
        i = close + 1;
        continue;
      }
      if (text[i] != '\'') {
        argument.text += text[i];
        argument.quoted.push_back(false);
        ++i;
        continue;
      }
      // A quoted run: up to the next quote that is not doubled.
      size_t open = i++;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\'') {
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            argument.text += '\'';
            argument.quoted.push_back(true);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (escapes && text[i] == '\\' && i + 1 < text.size()) {
          ++i;
          argument.text += escaped(text, i);
        } else {
          argument.text += text[i++];
        }
        argument.quoted.push_back(true);
      }
      if (!closed) {
        result.arguments.clear();
        result.error = "unterminated quote starting at \"" + std::string(text.substr(open)) + "\"";
        return result;
      }
    }
    result.arguments.push_back(std::move(argument));
  }
  return result;
}

AssignmentResult parseAssignment(const Argument& argument, bool withType) {
  AssignmentResult result;
  // Only the first bare '=' splits, so a=b=c gives the name a and the value b=c.
  size_t equals = argument.findBare('=');
  if (equals == std::string::npos) {
    result.error = withType ? "expected column:type=value, got \"" + argument.text + "\""
                            : "expected column=value, got \"" + argument.text + "\"";
    return result;
  }
  Argument left = argument.slice(0, equals);
  Argument right = argument.slice(equals + 1);
  if (withType) {
    size_t colon = left.findBare(':');
    if (colon != std::string::npos) {
      result.assignment.type = left.text.substr(colon + 1);
      left = left.slice(0, colon);
      if (result.assignment.type.empty()) {
        result.error = "no type after ':' in \"" + argument.text + "\"";
        return result;
      }
    }
  }
  if (left.text.empty()) {
    result.error = "no column name in \"" + argument.text + "\"";
    return result;
  }
  result.assignment.name = left.text;
  // A bare \N leaves the value unset, while '\N' in quotes is those two characters and nothing
  // after '=' is an empty string.
  if (!right.isBare("\\N")) result.assignment.value = right.text;
  return result;
}

}  // namespace pgshell
