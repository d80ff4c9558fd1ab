// Running and printing commands.
#include "shell/runner.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "shell/interrupt.h"
#include "shell/progress.h"
#include "shell/render.h"
#include "shell/terminal.h"
#include "shell/text_util.h"

namespace pgshell {

Runner::Runner(Session& session, bool interactive) : session_(session), interactive_(interactive) {}

bool Runner::execute(const std::string& command) {
  Progress progress;
  bool showProgress = isTerminal(2);
  if (interactive_) {
    clearInterrupt();
    session_.setReadHooks(ReadHooks{[] { return interruptPending(); },
                                    [&progress](size_t rows) { progress.rows(rows); }});
  } else {
    session_.setReadHooks(ReadHooks{nullptr, [&progress](size_t rows) { progress.rows(rows); }});
  }
  auto start = std::chrono::steady_clock::now();
  if (showProgress) progress.begin();
  if (interactive_) setCancelOnInterrupt(true);
  Outcome outcome = session_.run(command);
  setCancelOnInterrupt(false);

  DisplaySettings& display = session_.display();
  display.terminalColumns = terminalColumns(1);
  {
    PagedOutput out(display.pager);
    bool wroteOut = false;
    auto toOut = [&](std::string_view text) {
      // The progress line stops before the first output, so the two never mix.
      progress.end();
      wroteOut = true;
      out.write(text);
    };
    auto toErr = [&](std::string_view text) {
      progress.end();
      // What stands before the table (an error, a notice) leaves the paging
      // to come open; what follows it ends the pager first.
      if (wroteOut) out.finish();
      std::fflush(stdout);
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    };
    auto elapsed = [&]() -> std::optional<double> {
      if (!display.timing) return std::nullopt;
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    renderTo(outcome, display, toOut, toErr, elapsed);
    progress.end();
  }
  session_.setReadHooks({});
  if (interactive_) clearInterrupt();
  if (!outcome.ok) anyFailed_ = true;
  if (outcome.quit) quit_ = true;
  return outcome.ok;
}

bool Runner::feed(StatementBuffer& buffer, const std::string& line) {
  for (const std::string& command : buffer.addLine(line)) {
    execute(command);
    if (quit_) return false;
  }
  return true;
}

void Runner::runCommandText(const std::string& text) {
  std::string_view bare = trim(text);
  if (!bare.empty() && bare[0] == '\\') {
    execute(std::string(bare));
    return;
  }
  StatementBuffer buffer;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!feed(buffer, text.substr(start, end - start))) return;
    start = end + 1;
  }
  if (buffer.pending()) execute(buffer.takePending());
}

bool Runner::runFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "ERROR: cannot read %s\n", path.c_str());
    anyFailed_ = true;
    return false;
  }
  StatementBuffer buffer;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> commands = buffer.addLine(line);
    // The buffer holds its own copy: a long line is not kept beside it while it runs.
    std::string().swap(line);
    for (std::string& command : commands) {
      execute(command);
      std::string().swap(command);
      if (quit_) return true;
    }
  }
  if (buffer.pending()) execute(buffer.takePending());
  return true;
}

void Runner::runDescriptor(int fd) {
  StatementBuffer buffer;
  while (std::optional<std::string> line = readLine(fd)) {
    if (!feed(buffer, *line)) return;
  }
  if (buffer.pending()) execute(buffer.takePending());
}

}  // namespace pgshell
