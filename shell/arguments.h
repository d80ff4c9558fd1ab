// Splitting of meta-command arguments: blanks separate, single quotes hold
// blanks and quotes (a quote inside doubled), backslashes are literal, and an
// unquoted \N as a value stands for no value.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgshell {

// One argument with its quotes removed. `quoted[i]` tells whether byte i was
// written inside quotes, so a later split at '=' or ':' looks only at bytes
// the user wrote bare.
struct Argument {
  std::string text;
  std::vector<bool> quoted;
  // Position of the first unquoted `c` at or after `from`, or npos.
  size_t findBare(char c, size_t from = 0) const;
  // True when the argument is exactly `word`, written without quotes.
  bool isBare(std::string_view word) const;
  Argument slice(size_t from, size_t to = std::string::npos) const;
};

struct SplitResult {
  std::vector<Argument> arguments;
  std::string error;  // empty on success
};

// How a quoted run is read: Literal (pgshell's \insert and \edit) keeps
// backslashes as they are; Escapes (psql's own commands) reads '...' with
// backslash escapes (\n, \t, \\, octal \101, hex \x41; any other byte
// stands for itself) and keeps "..." whole, quotes included.
enum class Quotes { Literal, Escapes };

// Splits `text` at blanks (space and tab). An unterminated quote is an error.
SplitResult splitArguments(std::string_view text, Quotes quotes = Quotes::Literal);

// A `name=value` or, with types, `name:type=value` argument.
struct Assignment {
  std::string name;
  std::string type;                  // empty when none was written
  std::optional<std::string> value;  // none for a bare \N
};

struct AssignmentResult {
  Assignment assignment;
  std::string error;  // empty on success
};

// Reads one assignment. `withType` allows `name:type=value` (the type may be
// left out); without it a ':' is part of the name.
AssignmentResult parseAssignment(const Argument& argument, bool withType);

}  // namespace pgshell
