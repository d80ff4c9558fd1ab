// The readline loop, its history and its completion.
#include "shell/interactive.h"

// readline's headers need stdio declared first.
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <signal.h>
#include <readline/history.h>
#include <readline/readline.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>

#include "shell/completion.h"
#include "shell/field_types.h"
#include "shell/interrupt.h"
#include "shell/statement_buffer.h"

namespace pgshell {

std::string historyPath() {
  if (const char* path = std::getenv("PGSHELL_HISTORY"); path && *path) return path;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.pgshell_history";
}

namespace {
// readline calls plain functions, so the loop's state lives here while it runs.
struct LoopState {
  Runner* runner = nullptr;
  StatementBuffer buffer;
  std::deque<std::optional<std::string>> lines;  // accepted lines; none for Ctrl-D
  std::vector<std::string> candidates;
  size_t nextCandidate = 0;
};
LoopState* state = nullptr;

void onLine(char* line) {
  // Removed here, readline shows no prompt before the command has run.
  rl_callback_handler_remove();
  if (line == nullptr) {
    state->lines.emplace_back(std::nullopt);
    return;
  }
  state->lines.emplace_back(std::string(line));
  std::free(line);
}

char* nextMatch(const char* text, int restart) {
  (void)text;  // the candidates were filtered already
  if (restart == 0) state->nextCandidate = 0;
  if (state->nextCandidate >= state->candidates.size()) return nullptr;
  return ::strdup(state->candidates[state->nextCandidate++].c_str());
}

std::vector<std::string> withSuffix(std::vector<std::string> names, const std::string& prefix,
                                    const std::string& suffix) {
  for (std::string& name : names) name = prefix + name + suffix;
  return names;
}

char** complete(const char* text, int start, int end) {
  (void)start;
  rl_attempted_completion_over = 1;  // never fall back to file names
  Session& session = state->runner->session();
  std::string input = state->buffer.pending() ? state->buffer.pendingText() + "\n" : "";
  input.append(rl_line_buffer, static_cast<size_t>(end));
  CompletionRequest request = completionFor(input, Session::commandCompletions());
  std::vector<std::string> names;
  bool joined = false;  // the candidate ends in ':' or '=' and wants no blank after it
  using Kind = CompletionRequest::Kind;
  switch (request.kind) {
    case Kind::None:
      break;
    case Kind::MetaCommand:
      names = Session::metaCommandNames();
      break;
    case Kind::Table:
      names = session.tableNames();
      for (std::string& name : session.qualifiedTableNames()) names.push_back(std::move(name));
      break;
    case Kind::SqlName:
      names = session.tableNames();
      for (std::string& name : session.qualifiedTableNames()) names.push_back(std::move(name));
      for (const std::string& keyword : request.words) names.push_back(keyword);
      for (const std::string& table : request.tables) {
        for (std::string& column : session.columnNames(table)) names.push_back(std::move(column));
      }
      break;
    case Kind::InsertColumn:
      names = withSuffix(session.columnNames(request.tables[0]), "", ":");
      joined = true;
      break;
    case Kind::InsertType:
      names = withSuffix(fieldTypeNames(), request.prefix, "=");
      joined = true;
      break;
    case Kind::EditColumn:
      names = withSuffix(session.lastResultColumns(), "", "=");
      joined = true;
      break;
    case Kind::DataSourceName:
      names = session.dataSourceNames();
      break;
    case Kind::Words:
      names = request.words;
      break;
  }
  state->candidates = matching(names, text);
  state->nextCandidate = 0;
  if (joined) rl_completion_suppress_append = 1;
  if (state->candidates.empty()) return nullptr;
  return rl_completion_matches(text, nextMatch);
}

// A statement spanning lines is kept as one history entry on one line, unless
// a "--" comment would swallow what follows it.
std::string historyEntry(const std::string& command) {
  if (command.find("--") != std::string::npos) return command;
  std::string entry = command;
  for (char& c : entry) {
    if (c == '\n') c = ' ';
  }
  return entry;
}

// In the history file each entry takes one line: a line end inside an entry
// is written as this byte, so a statement over several lines comes back whole.
constexpr char storedLineEnd = '\x01';

void remember(const std::string& command, const std::string& path) {
  std::string entry = historyEntry(command);
  add_history(entry.c_str());
  for (char& c : entry) {
    if (c == '\n') c = storedLineEnd;
  }
  entry += '\n';
  // The history holds what was typed, passwords in SQL too: only the owner reads it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, entry.data(), entry.size());
  (void)ignored;
  ::close(fd);
}

void loadHistory(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    for (char& c : line) {
      if (c == storedLineEnd) c = '\n';
    }
    if (!line.empty()) add_history(line.c_str());
  }
}

void install(const std::string& prompt) { rl_callback_handler_install(prompt.c_str(), onLine); }

std::string currentPrompt() {
  Runner& runner = *state->runner;
  return promptFor(runner.session(), state->buffer, !runner.conditionals().active());
}

// Ctrl-C at the prompt: the line and any unfinished statement are dropped.
void clearInput() {
  rl_free_line_state();
  rl_callback_sigcleanup();
  rl_replace_line("", 0);
  rl_crlf();
  state->buffer.clear();
  rl_callback_handler_remove();
  install(currentPrompt());
}
}  // namespace

int runInteractive(Runner& runner, const std::string& banner) {
  LoopState loop;
  loop.runner = &runner;
  state = &loop;
  installInterruptHandler();

  rl_readline_name = "pgshell";
  rl_catch_signals = 0;
  rl_attempted_completion_function = complete;
  static char breaks[] = " \t\n,();";
  rl_completer_word_break_characters = breaks;
  std::string path = historyPath();
  using_history();
  loadHistory(path);

  std::fputs(banner.c_str(), stdout);
  std::fflush(stdout);
  install(currentPrompt());
  bool leaving = false;
  sigset_t interruptOnly, open;
  sigemptyset(&interruptOnly);
  sigaddset(&interruptOnly, SIGINT);
  while (!leaving) {
    // SIGINT stays blocked from the test of the flag until ppoll waits, so a
    // Ctrl-C between the two cannot be missed.
    sigprocmask(SIG_BLOCK, &interruptOnly, &open);
    int ready = 0;
    if (!interruptPending()) {
      struct pollfd input {
        0, POLLIN, 0
      };
      ready = ::ppoll(&input, 1, nullptr, &open);
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
    if (interruptPending()) {
      clearInterrupt();
      clearInput();
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    rl_callback_read_char();
    if (loop.lines.empty()) continue;
    while (!loop.lines.empty() && !leaving) {
      std::optional<std::string> line = std::move(loop.lines.front());
      loop.lines.pop_front();
      if (!line) {
        std::fputs("\n", stdout);
        leaving = true;
        break;
      }
      loop.buffer.setPlainLiterals(runner.session().plainLiterals());
      std::vector<InputCommand> commands = loop.buffer.addLine(*line);
      for (InputCommand& command : commands) {
        remember(command.query && !command.query->empty() ? *command.query + " " + command.text
                                                          : command.text,
                 path);
        runner.dispatch(std::move(command));
        if (runner.quitRequested()) {
          leaving = true;
          break;
        }
      }
    }
    if (!leaving) install(currentPrompt());
  }
  rl_callback_handler_remove();
  // Keeps the file from growing without end.
  history_truncate_file(path.c_str(), 2000);
  state = nullptr;
  return 0;
}

}  // namespace pgshell
