// The interactive loop on a terminal: GNU readline with persistent history,
// a prompt with the database and an open-transaction mark, multi-line SQL,
// Ctrl-C clearing the line, Ctrl-D leaving, and tab completion.
#pragma once
#include <string>

#include "shell/runner.h"
#include "shell/statement_buffer.h"

namespace pgshell {

// The history file: $PGSHELL_HISTORY, else ~/.pgshell_history.
std::string historyPath();
// The prompt from PROMPT1 (PROMPT2 while a statement continues), psql's
// "%/%R%x%# " without them: "db=# " for a superuser, "db=*> " in a
// transaction, "db=!> " in a failed one, "db-> " or "db'> " on a
// continuation line.
// `inactiveBranch`: inside an \if branch not taken (%R shows '@').
std::string promptFor(Session& session, const StatementBuffer& buffer, bool inactiveBranch);

// Runs until \q or Ctrl-D. Answers 0.
int runInteractive(Runner& runner, const std::string& banner);

}  // namespace pgshell
