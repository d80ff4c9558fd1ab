// Runs commands on a session and prints their outcomes: one command, a -c
// text, a file, or lines from a descriptor; remembers whether any failed.
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "shell/conditional.h"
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
  // A -c text: meta-commands when it opens with a backslash, else SQL sent
  // as written (no variables), its statements in one transaction as the
  // server runs a text of several, stopping at the first that fails.
  void runCommandText(const std::string& text);
  // Runs one command the input completed: the \if family, the commands of the
  // query buffer (\g, \gx, \gset, \p, \r, \w) and SQL here, the rest through
  // execute(). Inside a branch not taken only the \if family runs.
  void dispatch(InputCommand command, const std::string& location = "");
  // The end of an input: an \if left open there is an error.
  void endInput(const std::string& location = "");
  // Where the interactive prompt stands: in a block, a branch not taken.
  const Conditionals& conditionals() const { return *conditions_; }
  // Every command of a file; false when the file cannot be read. `location`:
  // where the \\i naming it stands, or commandLinePlace for -f and the start-up file.
  bool runFile(const std::string& path, const std::string& location = commandLinePlace);
  static constexpr const char* commandLinePlace = "-f";
  // Commands from `fd` up to its end (standard input that is no terminal).
  void runDescriptor(int fd);

  // Where results go from the start (-o FILE), as after \o FILE.
  void sendOutputTo(const std::string& path);
  // -L FILE: each query and its result go there too; false when it cannot be written.
  bool logTo(const std::string& path);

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
  bool stoppedOnError() const { return ending_ == Ending::ErrorStop; }
  bool stoppedOnErrorInFile() const { return ending_ == Ending::ErrorStop && errorStopInFile_; }
  // A \\c failed while a file or standard input was read: psql ends there with 2.
  bool connectionLost() const { return ending_ == Ending::ConnectionLost; }
  Session& session() { return session_; }

 private:
  // What a step of a run answers: read on, or stop taking commands because
  // quitRequested(). The loops over lines stop at the first Stop.
  enum class Next { GoOn, Stop };
  // Why the run ended, short of a Ctrl-C (interrupted_ says where that came).
  enum class Ending { None, Quit, ErrorStop, ConnectionLost };

  // Runs what `buffer` completed for `line`.
  Next feed(StatementBuffer& buffer, std::string line, const std::string& location = "");
  // What an outcome asks of the runner: a file to run, an output file.
  void follow(const Outcome& outcome, const std::string& location);
  // A failed command: remembered, and with ON_ERROR_STOP the end of a script.
  void noteFailure();
  // pgshell's own error, as psql writes its own: "LOCATION: error: TEXT" in
  // a file, else the text alone; a failed command.
  void complain(const std::string& message, const std::string& location);
  // command_flow.cpp: the \if family, the query buffer's commands, and SQL
  // with AUTOCOMMIT off and ON_ERROR_ROLLBACK.
  void conditional(const InputCommand& command, const std::string& name, const std::string& args,
                   const std::string& location);
  void queryBufferCommand(const InputCommand& command, const std::string& name,
                          const std::string& args, const std::string& location);
  bool runStatement(std::string sql, const std::string& location, bool withVariables = true);
  // query_exec.cpp: \gexec, each value of the query's result run as a statement.
  void executeResultCells(const std::string& query, const std::string& location);
  // query_describe.cpp: \gdesc, the query's result columns without running it.
  void describeResult(std::string query, const std::string& location);
  // \\prompt [TEXT] NAME: a line read into the variable, from where psql reads it.
  void promptForVariable(const std::string& args, const std::string& location);
  // SINGLESTEP: shows the query and asks; false when the answer was x.
  bool confirmStep(const std::string& sql);
  // The statements of a -c SQL text, as the server runs such a text; false
  // when one failed.
  void runStatements(const std::string& text, const std::vector<std::string>& statements);
  bool runAsOneQuery(const std::vector<std::string>& statements);
  // COMMIT of pgshell's own whose failure (a deferred constraint) is shown.
  bool commitShown();
  // A -c text is echoed and logged whole: its statements are not, one by one.
  bool wholeTextShown_ = false;
  // The outcome the next execute() shows instead of running its command.
  std::optional<Outcome> madeOutcome_;
  // \g FILE, \g |COMMAND: where the one result goes; false when it cannot.
  bool sendQueryTo(const std::string& query, const std::string& target,
                   const std::string& location);

  Session& session_;
  bool interactive_;
  bool anyFailed_ = false;
  Ending ending_ = Ending::None;
  Interrupted interrupted_ = Interrupted::no;
  FILE* output_ = nullptr;     // \o FILE; null: standard output
  bool outputIsPipe_ = false;  // \o |COMMAND
  void closeOutput();
  std::vector<std::string> filesRun_;  // the files being read, \i within \i last
  FILE* log_ = nullptr;                // -L FILE
  bool logsOutput_ = false;            // a query's result goes to the log (psql logs no \echo)
  // The ECHO variable: all (each line read), queries, errors, or none.
  std::string echoMode() const;
  int includeDepth_ = 0;
  int filesOpen_ = 0;             // files and standard input being read, \i included
  bool errorStopInFile_ = false;  // ON_ERROR_STOP ended a file or standard input
  // The next line of the input being read (a COPY's data follows its
  // statement there); none: pgshell's standard input.
  std::function<std::optional<std::string>()> inputLine_;
  // FILE:LINE of the file being read now: a COPY's error names the line its
  // data ended on, as psql's does.
  std::function<std::string()> lineNow_;
  // At the end of an input, a statement left without ';' is sent, also after
  // \q (as psql sends it), but not after an error stop or a Ctrl-C.
  bool sendsPendingAtEnd() const {
    return interrupted_ == Interrupted::no && ending_ != Ending::ErrorStop;
  }
  // A script's Ctrl-C seen: the script stops where it is.
  bool noteInterrupt();
  // The blocks of the input being read (each file has its own, as in psql).
  Conditionals topConditions_;
  Conditionals* conditions_ = &topConditions_;
  // The last query sent, for \g and \p with an empty query buffer.
  std::string previousQuery_;
  // Set for one command (\gset): sees the outcome before it is shown.
  std::function<void(Outcome&)> outcomeHook_;
  // Off while a -c SQL text runs: it goes to the server as written.
  bool withVariables_ = true;
};

}  // namespace pgshell
