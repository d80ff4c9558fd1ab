// Backquoted commands in a meta-command's arguments, as psql runs them:
// `COMMAND` outside '...' and "..." stands for what COMMAND writes to its
// standard output, one line end at its end removed, as part of the word it is
// in. Inside the backquotes :NAME is the variable's value and :'NAME' the value
// quoted for the shell; nothing else is read (no escapes, no other quotes).
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "shell/variables.h"

namespace pgshell {

// Runs a shell command and answers what it wrote to its standard output.
using CommandOutput = std::function<std::string(const std::string& command)>;

struct BackquoteResult {
  // The arguments with each backquoted command's output in its place, as a
  // quoted run that reads back as exactly those bytes (never read again for
  // variables or backquotes).
  std::string text;
  // An unterminated backquote or quote: psql's words; the text stops where
  // it began, and the command runs with the words before it, as psql's does.
  std::string error;
};

// True when `arguments` holds a backquote outside quotes or an unterminated
// quote (else expandBackquotes would leave them as they are).
[[nodiscard]] bool hasBackquotes(std::string_view arguments);
[[nodiscard]] BackquoteResult expandBackquotes(std::string_view arguments,
                                               const Variables& variables,
                                               const CommandOutput& run);

// The system's shell: what `command` writes to standard output (its status
// aside, as psql has it).
std::string shellCommandOutput(const std::string& command);

}  // namespace pgshell
