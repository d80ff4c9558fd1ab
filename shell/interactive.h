// The interactive loop on a terminal: GNU readline with persistent history,
// a prompt with the database and an open-transaction mark, multi-line SQL,
// Ctrl-C clearing the line, Ctrl-D leaving, and tab completion.
#pragma once
#include <string>

#include "shell/runner.h"

namespace pgshell {

// The history file: $PGSHELL_HISTORY, else ~/.pgshell_history.
std::string historyPath();
// The prompt: "db=> ", with '*' after the name while a transaction is open
// and '-' instead of '=' while a statement continues.
std::string promptFor(const std::string& database, bool transactionOpen, bool continuing);

// Runs until \q or Ctrl-D. Answers 0.
int runInteractive(Runner& runner, const std::string& banner);

}  // namespace pgshell
