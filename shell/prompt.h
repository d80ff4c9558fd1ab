// The interactive prompt as psql writes it from PROMPT1 and PROMPT2: the
// connection's names, the transaction's state and where the statement being
// typed stands. Pure: the loop gathers the facts.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/statement_buffer.h"

namespace pgshell {

// psql's defaults for both prompts.
constexpr const char* defaultPrompt = "%/%R%x%# ";

struct PromptFacts {
  bool connected = true;
  std::string user;
  std::string database;
  std::string host;  // as connected to; a path for a Unix socket
  int port = 0;
  // The database a connection goes to when none is named ($PGDATABASE, else
  // the user's name): %~ shows "~" for it.
  std::string defaultDatabase;
  bool superuser = false;
  std::string backendPid;
  enum class Transaction { Idle, Open, Failed } transaction = Transaction::Idle;
  bool continuing = false;  // PROMPT2: a statement is being typed
  StatementBuffer::Within within = StatementBuffer::Within::Nothing;
  bool singleLine = false;
  bool inactiveBranch = false;  // inside an \if branch not taken
  // A variable's value for %:NAME:, or none.
  std::function<std::optional<std::string>(const std::string&)> variable;
};

// `pattern` with its % escapes replaced: %n %/ %~ %# %m %M %> %p %R %x %%
// %:NAME: %[ %] (around what readline counts as no width) and %NNN (octal).
std::string expandPrompt(std::string_view pattern, const PromptFacts& facts);

}  // namespace pgshell
