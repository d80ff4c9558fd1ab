// Running and printing commands.
#include "shell/runner.h"

#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "shell/interrupt.h"

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif
#include "shell/progress.h"
#include "shell/render.h"
#include "shell/terminal.h"
#include "shell/terminal_text.h"
#include "shell/text_util.h"

namespace pgshell {

namespace {
std::optional<std::string> standardInputLine() {
  return readLine(0, console::unboundedLine, interruptPending);
}

// A COPY's data lines from pgshell's standard input. From a terminal, as
// psql asks for them: its banner once the server has taken the COPY (the
// first line is asked for then), unless quiet, and a ">> " prompt for each.
std::function<std::optional<std::string>()> copyLinesTyped(const Session& session) {
  if (!isTerminal(0)) return standardInputLine;
  const bool quiet = session.display().quiet;
  return [quiet, first = true]() mutable {
    if (first && !quiet)
      std::fputs(
          "Enter data to be copied followed by a newline.\n"
          "End with a backslash and a period on a line by itself, or an EOF signal.\n",
          stdout);
    first = false;
    std::fputs(">> ", stdout);
    std::fflush(stdout);
    return standardInputLine();
  };
}

// \i inside \i inside ...: deep enough for any real script, short of a loop.
constexpr int maxIncludeDepth = 16;

// A server's error or notice (and pgshell's own errors), which a script's
// location goes in front of.
constexpr std::string_view clientErrorWord = "error: ";
constexpr std::string_view clientWarningWord = "warning: ";

// Where a script's line stands, as psql names it before what that line says:
// "psql:FILE:LINE" (psql's own name, so that what reads psql's messages reads these).
std::string scriptPlace(const std::string& path, size_t line) {
  return "psql:" + path + ":" + std::to_string(line);
}

bool isMetaCommand(std::string_view command) {
  command = trim(command);
  return !command.empty() && command[0] == '\\';
}

bool startsWithSeverity(std::string_view text) {
  for (const char* word : {"ERROR", "WARNING", "NOTICE", "INFO", "LOG", "DEBUG", "FATAL", "PANIC",
                           "error: ", "warning: "})
    if (text.rfind(word, 0) == 0) return true;
  return false;
}
}  // namespace

Runner::Runner(Session& session, bool interactive) : session_(session), interactive_(interactive) {}

Runner::~Runner() {
  closeOutput();
  if (log_) std::fclose(log_);
}

void Runner::sendOutputTo(const std::string& path) {
  Outcome outcome;
  outcome.outputFile = path;
  follow(outcome, "");
}

bool Runner::logTo(const std::string& path) {
  if (log_) std::fclose(log_);
  log_ = std::fopen(path.c_str(), "a");
  return log_ != nullptr;
}

std::string Runner::echoMode() const {
  const Variables& variables = session_.variables();
  auto found = variables.find("ECHO");
  if (found == variables.end()) return "none";
  std::string mode = found->second;  // psql takes it in any letter case
  for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return mode;
}

bool Runner::noteInterrupt() {
  if (interactive_ || !interruptPending()) return false;
  if (interrupted_ == Interrupted::no)
    interrupted_ = filesOpen_ > 0 ? Interrupted::inFile : Interrupted::inCommandText;
  return true;
}

bool Runner::execute(std::string command, const std::string& location) {
  // A script's Ctrl-C between two statements stops it before the next.
  if (noteInterrupt()) return false;
  Progress progress;
  // A dialog's prompts must not sit under a progress line.
  bool showProgress = isTerminal(2) && !Session::asksQuestions(command);
  if (interactive_) clearInterrupt();
  // Ctrl-C cancels on the server while rows still come (also while they
  // print); once the last is in, it only stops the printing.
  session_.setReadHooks(ReadHooks{[] { return interruptPending(); },
                                  [&progress](size_t rows) { progress.rows(rows); },
                                  [] { setCancelOnInterrupt(false); }});
  session_.setCopyStreams(CopyStreams{inputLine_ ? inputLine_ : copyLinesTyped(session_),
                                      standardInputLine, [this](std::string_view bytes) {
                                        std::fwrite(bytes.data(), 1, bytes.size(),
                                                    output_ ? output_ : stdout);
                                      }});
  auto start = std::chrono::steady_clock::now();
  if (showProgress) progress.begin();
  bool dialog = interactive_ && Session::asksQuestions(command);
  // A dialog sends nothing to cancel: its Ctrl-C only ends the dialog.
  if (!dialog) setCancelOnInterrupt(true);
  if (dialog) setInterruptEndsReads(true);
  // Notices are written as they arrive, as psql writes them, ahead of the result.
  session_.setNoticeSink([&](std::string_view text) {
    progress.end();
    std::fflush(stdout);
    if (!location.empty()) {
      std::fputs(location.c_str(), stderr);
      std::fputs(": ", stderr);
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
  // A script's statement is not kept twice.
  Outcome outcome =
      madeOutcome_ ? std::move(*madeOutcome_) : session_.run(std::move(command), withVariables_);
  madeOutcome_.reset();
  if (outcomeHook_) outcomeHook_(outcome);
  session_.setNoticeSink(nullptr);
  if (dialog) setInterruptEndsReads(false);
  if (!outcome.table || !outcome.table->source) setCancelOnInterrupt(false);

  // A COPY read its data lines: what it says is placed after them.
  const std::string where = !location.empty() && lineNow_ ? lineNow_() : location;
  DisplaySettings& display = session_.display();
  display.terminalColumns = terminalColumns(1);
  display.fromFile = !location.empty();
  {
    // Always: a result's rows, never a command's echo alone.
    PagedOutput out(display.pager && output_ == nullptr, display.pagerMinLines,
                    display.pagerAlways && outcome.table.has_value());
    bool wroteOut = false;
    const bool batched = outcome.table && outcome.table->batchRows > 0;
    auto toOut = [&](std::string_view text) {
      // The progress line stops before the first output, so the two never mix.
      progress.end();
      wroteOut = true;
      if (log_ && logsOutput_) std::fwrite(text.data(), 1, text.size(), log_);
      if (output_) {
        std::fwrite(text.data(), 1, text.size(), output_);
      } else {
        out.write(text);
      }
      // A batch of FETCH_COUNT rows goes out before the next is fetched.
      if (batched) std::fflush(output_ ? output_ : stdout);
    };
    auto toErr = [&](std::string_view text) {
      progress.end();
      // What stands before the table (an error, a notice) leaves the paging
      // to come open; what follows it ends the pager first.
      if (wroteOut) out.finish();
      std::fflush(stdout);
      if (!where.empty() && startsWithSeverity(text)) {
        std::fputs(where.c_str(), stderr);
        std::fputs(": ", stderr);
      } else if (location.empty() && text.rfind(clientErrorWord, 0) == 0) {
        text.remove_prefix(clientErrorWord.size());  // psql says "error:" after a location only
      } else if (location.empty() && text.rfind(clientWarningWord, 0) == 0) {
        text.remove_prefix(clientWarningWord.size());  // and "warning:" alike
      }
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    };
    const bool meta = isMetaCommand(outcome.command);
    auto elapsed = [&]() -> std::optional<double> {
      // As psql, only what went to the server is timed.
      if (!display.timing || meta) return std::nullopt;
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
          .count();
    };
    // \echo and a meta-command's own lines (\pset's echo, \conninfo) go to
    // standard output also while \o sends results to a file, as psql's.
    if (output_) {
      std::string shown;
      if (!outcome.echoedToResults) shown = terminalText(outcome.echoedText);
      if (!outcome.echoedToResults) outcome.echoedText.clear();
      if (meta && !display.quiet && display.format != OutputFormat::Json)
        for (const std::string& line : outcome.status) shown += line + "\n";
      if (meta) outcome.status.clear();
      std::fwrite(shown.data(), 1, shown.size(), stdout);
      std::fflush(stdout);
    }
    if (outcome.reconnectFailed) {
      if (interactive_) {
        // At the terminal the old connection stays, as psql's says.
        outcome.clientError = *outcome.clientError + "\nPrevious connection kept";
      } else {
        // A script goes on with no connection, and a file or standard input stops.
        outcome.clientError = "\\connect: " + *outcome.clientError;
        session_.disconnect();
        if (filesOpen_ > 0) ending_ = Ending::ConnectionLost;
      }
    }
    renderTo(outcome, display, toOut, toErr, elapsed);
    if (interactive_ && outcome.invalidCommand) toErr("Try \\? for help.\n");
    progress.end();
  }
  setCancelOnInterrupt(false);
  if (output_) std::fflush(output_);
  if (log_) std::fflush(log_);
  session_.setReadHooks({});
  if (interactive_) clearInterrupt();
  if (!outcome.ok || failedPartWay(outcome.table)) noteFailure();
  if (outcome.quit) ending_ = Ending::Quit;
  if (noteInterrupt()) return outcome.ok;  // nothing it asks for runs now
  follow(outcome, location);
  return outcome.ok && !failedPartWay(outcome.table);
}

void Runner::noteFailure() {
  anyFailed_ = true;
  // As psql: ON_ERROR_STOP ends a script, not a session at the terminal.
  if (!interactive_ && session_.variableIsOn("ON_ERROR_STOP")) {
    ending_ = Ending::ErrorStop;
    errorStopInFile_ = filesOpen_ > 0;
  }
}

void Runner::complain(const std::string& message, const std::string& location) {
  std::fflush(stdout);
  if (!location.empty()) {
    std::fputs(location.c_str(), stderr);
    std::fputs(": error: ", stderr);
  }
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  noteFailure();
}

void Runner::closeOutput() {
  if (!output_) return;
  if (outputIsPipe_) {
    ::pclose(output_);
  } else {
    std::fclose(output_);
  }
  output_ = nullptr;
  outputIsPipe_ = false;
}

void Runner::follow(const Outcome& outcome, const std::string& location) {
  if (outcome.outputFile) {
    closeOutput();
    const std::string& target = *outcome.outputFile;
    if (!target.empty() && target[0] == '|') {
      // \o |COMMAND: results go to the command until the next \o.
      std::fflush(stdout);
      output_ = ::popen(std::string(trim(std::string_view(target).substr(1))).c_str(), "w");
      outputIsPipe_ = output_ != nullptr;
      if (!output_) complain(target + ": " + std::strerror(errno), location);
    } else if (!target.empty()) {
      output_ = std::fopen(target.c_str(), "w");
      if (!output_) complain(target + ": " + std::strerror(errno), location);
    }
  }
  if (outcome.includeFile) {
    if (includeDepth_ >= maxIncludeDepth) {
      std::fprintf(stderr, "ERROR: \\i nested deeper than %d files: %s\n", maxIncludeDepth,
                   outcome.includeFile->c_str());
      anyFailed_ = true;
      return;
    }
    std::string path = *outcome.includeFile;
    // \ir: a relative name is beside the file being run (else the working folder).
    if (outcome.includeRelative && !path.empty() && path[0] != '/' && !filesRun_.empty()) {
      const std::string& current = filesRun_.back();
      const size_t slash = current.find_last_of('/');
      if (slash != std::string::npos) path = current.substr(0, slash + 1) + path;
    }
    ++includeDepth_;
    runFile(path, location);
    --includeDepth_;
  }
}

Runner::Next Runner::feed(StatementBuffer& buffer, std::string line, const std::string& location) {
  buffer.setPlainLiterals(session_.plainLiterals());
  buffer.setSingleLine(session_.variableIsOn("SINGLELINE"));
  if (!interactive_ && echoMode() == "all") {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  std::vector<InputCommand> commands = buffer.takeLine(std::move(line));
  // The buffer took the line, or keeps its own copy: a long line is not kept beside it while it
  // runs.
  std::string().swap(line);
  for (InputCommand& command : commands) {
    dispatch(std::move(command), location);
    if (quitRequested()) return Next::Stop;
  }
  return Next::GoOn;
}

void Runner::endInput(const std::string& location) {
  if (!conditions_->open() || quitRequested()) return;
  complain("reached EOF without finding closing \\endif(s)", location);
}

void Runner::runCommandText(const std::string& text) {
  Conditionals blocks;
  Conditionals* outer = conditions_;
  conditions_ = &blocks;
  std::string_view bare = trim(text);
  StatementBuffer buffer;
  const bool meta = !bare.empty() && bare[0] == '\\';
  // \insert, \exec, \copy and the like take the whole text, line ends in quotes and all.
  if (meta && takesWholeLine(bare.substr(0, bare.find_first_of(" \t\n\r")))) {
    execute(std::string(bare));
    conditions_ = outer;
    return;
  }
  buffer.setMetaCommands(meta);
  std::vector<std::string> statements;
  size_t start = 0;
  while (start <= text.size() && !quitRequested()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (meta) {
      if (feed(buffer, std::move(line)) == Next::Stop) break;
      continue;
    }
    buffer.setPlainLiterals(session_.plainLiterals());
    for (InputCommand& command : buffer.takeLine(std::move(line)))
      statements.push_back(std::move(command.text));
  }
  // SQL after a meta-command's "\\" is not sent, as psql drops it.
  if (!quitRequested() && buffer.pending() && !meta) statements.push_back(buffer.takePending());
  if (!meta) runStatements(text, statements);
  if (meta) endInput();
  conditions_ = outer;
}

bool Runner::runFile(const std::string& path, const std::string& location) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const std::string why = path + ": " + std::strerror(errno);
    if (location == commandLinePlace) {
      // -f on the command line: psql's start-up words, and no stop for ON_ERROR_STOP.
      std::fprintf(stderr, "psql: error: %s\n", why.c_str());
      anyFailed_ = true;
    } else {
      complain(why, location);
    }
    return false;
  }
  StatementBuffer buffer;
  std::string line;
  size_t number = 0;
  ++filesOpen_;
  filesRun_.push_back(path);
  Conditionals blocks;
  Conditionals* outerBlocks = conditions_;
  conditions_ = &blocks;
  // A COPY's data lines come from the file, after its statement.
  auto outer = std::move(inputLine_);
  inputLine_ = [&file, &number]() -> std::optional<std::string> {
    std::string data;
    if (!std::getline(file, data)) return std::nullopt;
    ++number;
    if (!data.empty() && data.back() == '\r') data.pop_back();
    return data;
  };
  auto outerLine = std::move(lineNow_);
  lineNow_ = [&path, &number] { return scriptPlace(path, number); };
  while (std::getline(file, line)) {
    ++number;
#if defined(_WIN32)
    // As psql there reads a script, in text mode: CR LF ends a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
#endif
    // Elsewhere a carriage return stays, as psql keeps it: one before a line
    // feed inside a literal is part of the value (a dump of "a\r\nb").    // Errors name the file
    // and the line the statement ended on, as psql's do.
    if (feed(buffer, std::move(line), scriptPlace(path, number)) == Next::Stop) break;
  }
  const std::string last = scriptPlace(path, number);
  if (sendsPendingAtEnd() && buffer.pending()) runStatement(buffer.takePending(), last);
  endInput(last);
  conditions_ = outerBlocks;
  inputLine_ = std::move(outer);
  lineNow_ = std::move(outerLine);
  noteInterrupt();
  --filesOpen_;
  filesRun_.pop_back();
  return true;
}

void Runner::runDescriptor(int fd) {
  StatementBuffer buffer;
  ++filesOpen_;
  auto outer = std::move(inputLine_);
  inputLine_ = [fd]() { return readLine(fd, console::unboundedLine, interruptPending); };
  for (;;) {
    // A Ctrl-C while pgshell waits for the next line ends the wait, as it
    // ends a statement.
    if (!interactive_) setInterruptEndsReads(true);
    std::optional<std::string> line = readLine(fd, console::unboundedLine, interruptPending);
    if (!interactive_) setInterruptEndsReads(false);
    if (!line || noteInterrupt() || feed(buffer, std::move(*line)) == Next::Stop) break;
  }
  if (sendsPendingAtEnd() && buffer.pending()) runStatement(buffer.takePending(), "");
  endInput();
  inputLine_ = std::move(outer);
  noteInterrupt();
  --filesOpen_;
}

}  // namespace pgshell
