// Runs commands on a session and prints their outcomes: one command, a -c
// text, a file, or lines from a descriptor; remembers whether any failed.
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "shell/session.h"
#include "shell/statement_buffer.h"

namespace pgshell {

class Runner {
 public:
  // `interactive`: a Ctrl-C cancels the statement and the session goes on,
  // and progress may be shown; else (a script) a Ctrl-C cancels the
  // statement and stops the script. Either way it abandons a display.
  Runner(Session& session, bool interactive);

  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner();

  // Runs and prints one command; false when it failed. `location`
  // ("FILE:LINE") goes before its error lines.
  bool execute(std::string command, const std::string& location = "");
  // A -c text: a meta-command when it opens with a backslash, else SQL,
  // split at ';' into statements run one by one.
  void runCommandText(const std::string& text);
  // Every command of a file; false when the file cannot be read.
  bool runFile(const std::string& path);
  // Commands from `fd` up to its end (standard input that is no terminal).
  void runDescriptor(int fd);

  bool anyFailed() const { return anyFailed_; }
  // psql's exit status follows the last -c or -f alone: each starts afresh.
  void clearFailed() { anyFailed_ = false; }
  // \q ran, a command failed with ON_ERROR_STOP on in a script, or Ctrl-C
  // stopped a script.
  bool quitRequested() const { return ending_ != Ending::None || interrupted_ != Interrupted::no; }
  // Where Ctrl-C stopped a script: in a -c text, or while a file or standard
  // input was read (psql's exit status differs between the two).
  enum class Interrupted { no, inCommandText, inFile };
  Interrupted interrupted() const { return interrupted_; }
  // ON_ERROR_STOP stopped a file or standard input (psql then exits with 3; after -c, 1).
  bool stoppedOnErrorInFile() const { return ending_ == Ending::ErrorStop && errorStopInFile_; }
  Session& session() { return session_; }

 private:
  // What a step of a run answers: read on, or stop taking commands because
  // quitRequested(). The loops over lines stop at the first Stop.
  enum class Next { GoOn, Stop };
  // Why the run ended, short of a Ctrl-C (interrupted_ says where that came).
  enum class Ending { None, Quit, ErrorStop };

  // Runs what `buffer` completed for `line`.
  Next feed(StatementBuffer& buffer, std::string line, const std::string& location = "");
  // What an outcome asks of the runner: a file to run, an output file.
  void follow(const Outcome& outcome);

  Session& session_;
  bool interactive_;
  bool anyFailed_ = false;
  Ending ending_ = Ending::None;
  Interrupted interrupted_ = Interrupted::no;
  FILE* output_ = nullptr;  // \o FILE; null: standard output
  int includeDepth_ = 0;
  int filesOpen_ = 0;             // files and standard input being read, \i included
  bool errorStopInFile_ = false;  // ON_ERROR_STOP ended a file or standard input
  // The next line of the input being read (a COPY's data follows its
  // statement there); none: pgshell's standard input.
  std::function<std::optional<std::string>()> inputLine_;
  // A script's Ctrl-C seen: the script stops where it is.
  bool noteInterrupt();
};

}  // namespace pgshell
