// The interactive loop on the Windows console: no readline there, so the
// console's own line editing and history (arrows, F7) serve, with the same
// prompt, multi-line SQL, Ctrl-C clearing the statement and Ctrl-Z leaving.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "shell/interactive.h"
#include "shell/interrupt.h"
#include "shell/statement_buffer.h"
#include "shell/terminal.h"

namespace pgshell {

// No history file is written on Windows; the path is answered for the same interface.
std::string historyPath() {
  if (const char* path = std::getenv("PGSHELL_HISTORY"); path && *path) return path;
  const char* home = std::getenv("USERPROFILE");
  return std::string(home && *home ? home : ".") + "\\.pgshell_history";
}

int runInteractive(Runner& runner, const std::string& banner) {
  installInterruptHandler();
  StatementBuffer buffer;
  std::fputs(banner.c_str(), stdout);
  for (;;) {
    Session& session = runner.session();
    std::string prompt = promptFor(session, buffer, !runner.conditionals().active());
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    std::optional<std::string> line = readLine(0);
    if (interruptPending()) {
      // Ctrl-C at the prompt: the line and any unfinished statement are dropped.
      clearInterrupt();
      buffer.clear();
      std::fputs("\n", stdout);
      continue;
    }
    if (!line) {
      std::fputs("\n", stdout);
      return 0;
    }
    buffer.setPlainLiterals(session.plainLiterals());
    for (InputCommand& command : buffer.addLine(*line)) {
      runner.dispatch(std::move(command));
      if (runner.quitRequested()) return 0;
    }
  }
}

}  // namespace pgshell
