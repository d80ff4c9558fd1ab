// \gexec: the query buffer runs, and each value of its result, row by row and
// left to right, runs as a statement of its own (a null one is passed over).
#include <cstdio>

#include "shell/interrupt.h"
#include "shell/runner.h"

namespace pgshell {

void Runner::executeResultCells(const std::string& query, const std::string& location) {
  std::vector<std::string> statements;
  bool taken = false;
  outcomeHook_ = [&statements, &taken](Outcome& outcome) {
    if (!outcome.ok || !outcome.table) return;
    taken = true;
    ResultTable table = std::move(*outcome.table);
    outcome.table.reset();
    outcome.status.clear();
    std::vector<Cell> row;
    auto keep = [&statements](const std::vector<Cell>& cells) {
      for (const Cell& cell : cells)
        if (cell.kind != Cell::Kind::Null) statements.push_back(cell.text);
    };
    for (const std::vector<Cell>& cells : table.rows) keep(cells);
    while (table.source && table.source->next(row)) keep(row);
  };
  const bool ran = runStatement(query, location);
  outcomeHook_ = nullptr;
  if (!ran || !taken) return;
  bool allRan = true;
  for (std::string& statement : statements) {
    if (interruptPending() || quitRequested()) break;
    // ECHO=all shows each generated statement (the lines read show only the
    // query); ECHO=queries shows it as every statement sent.
    if (echoMode() == "all") {
      std::fprintf(stdout, "%s\n", statement.c_str());
      std::fflush(stdout);
    }
    // A value is sent as it is: its own colons are not variables.
    if (runStatement(std::move(statement), location, false)) continue;
    allRan = false;
    if (session_.variableIsOn("ON_ERROR_STOP")) break;
  }
  // A value that failed fails the query that made it: ECHO=errors names that too.
  if (!allRan && echoMode() == "errors") {
    std::fflush(stdout);
    if (!location.empty()) std::fprintf(stderr, "%s: ", location.c_str());
    std::fprintf(stderr, "STATEMENT:  %s\n", query.c_str());
    std::fflush(stderr);
  }
}

}  // namespace pgshell
