// The flow of commands through the runner: \if blocks, the query buffer's
// commands (\g, \gx, \gset, \p, \r, \w), and SQL with the transaction
// settings psql users rely on (AUTOCOMMIT off, ON_ERROR_ROLLBACK).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/arguments.h"
#include "shell/backquotes.h"
#include "shell/interrupt.h"
#include "shell/psql_variables.h"
#include "shell/runner.h"
#include "shell/sql_words.h"
#include "shell/terminal.h"
#include "shell/text_util.h"
#include "shell/variables.h"

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

namespace pgshell {

namespace {
// A statement kept for \g and \p with an empty buffer; a script's statement
// of hundreds of megabytes is not kept twice.
constexpr size_t keptQueryLimit = 1 << 20;

// The savepoint ON_ERROR_ROLLBACK sets before each statement of a transaction.
constexpr const char* statementSavepoint = "pgshell_statement_savepoint";

bool isConditional(const std::string& name) {
  return name == "\\if" || name == "\\elif" || name == "\\else" || name == "\\endif";
}

bool takesQueryBuffer(const std::string& name) {
  for (const char* word : {"\\g", "\\gx", "\\gset", "\\gexec", "\\gdesc", "\\p", "\\print", "\\r",
                           "\\reset", "\\w", "\\write"})
    if (name == word) return true;
  return false;
}

// A variable set to one of psql's off words.
bool variableIsOff(const Variables& variables, const char* name) {
  auto found = variables.find(name);
  if (found == variables.end()) return false;
  const std::optional<bool> value = readBoolean(found->second);
  return value && !*value;
}
}  // namespace

void Runner::dispatch(InputCommand command, const std::string& location) {
  if (!command.meta) {
    if (!conditions_->active()) return;  // a branch not taken sends nothing
    runStatement(std::move(command.text), location);
    return;
  }
  std::string_view text = trim(command.text);
  const size_t nameEnd = text.find_first_of(" \t\n\r");
  const std::string name(text.substr(0, nameEnd));
  const std::string args(nameEnd == std::string_view::npos ? "" : trim(text.substr(nameEnd)));
  if (isConditional(name)) {
    conditional(command, name, args, location);
    return;
  }
  if (!conditions_->active()) return;  // skipped with its arguments, as psql skips them
  if (name == "\\prompt") {
    promptForVariable(args, location);
    return;
  }
  if (takesQueryBuffer(name)) {
    // Their words take variables and backquotes as every command's do.
    std::string words = args;
    if (hasBackquotes(words)) {
      BackquoteResult expanded = expandBackquotes(words, session_.variables(), shellCommandOutput);
      if (!expanded.error.empty()) complain(expanded.error, location);
      words = std::move(expanded.text);
    }
    if (words.find(':') != std::string::npos)
      words = interpolate(words, session_.variables(), session_.plainLiterals(), true);
    queryBufferCommand(command, name, words, location);
    return;
  }
  execute(std::move(command.text), location);
}

void Runner::conditional(const InputCommand& command, const std::string& name,
                         const std::string& args, const std::string& location) {
  (void)command;
  // The expression's words, variables in, joined by one blank as psql reads them.
  auto expression = [&]() -> std::optional<bool> {
    std::string words = args;
    if (hasBackquotes(words)) {
      BackquoteResult expanded = expandBackquotes(words, session_.variables(), shellCommandOutput);
      if (!expanded.error.empty()) complain(expanded.error, location);
      words = std::move(expanded.text);
    }
    session_.knowServerVariablesFor(words);
    const std::string text = interpolate(words, session_.variables(), session_.plainLiterals());
    SplitResult split = splitArguments(text, Quotes::Escapes);
    std::string joined;
    for (const Argument& argument : split.arguments) {
      if (!joined.empty()) joined += ' ';
      joined += argument.text;
    }
    std::optional<bool> value = readBoolean(joined);
    if (!value) complain(notBooleanText(joined, "\\" + name.substr(1) + " expression"), location);
    return value.value_or(false);
  };
  std::string error;
  if (name == "\\if") {
    error = conditions_->onIf(conditions_->readsIf() ? expression() : std::nullopt);
  } else if (name == "\\elif") {
    error = conditions_->onElif(conditions_->readsElif() ? expression() : std::nullopt);
  } else if (name == "\\else") {
    error = conditions_->onElse();
  } else {
    error = conditions_->onEndif();
  }
  if (!error.empty()) complain(error, location);
}

void Runner::queryBufferCommand(const InputCommand& command, const std::string& name,
                                const std::string& args, const std::string& location) {
  const std::string buffer = command.query.value_or("");
  const std::string& query = buffer.empty() ? previousQuery_ : buffer;
  const bool quiet = session_.display().quiet;
  if (name == "\\r" || name == "\\reset") {
    if (!quiet) std::fputs("Query buffer reset (cleared).\n", stdout);
    return;
  }
  if (name == "\\p" || name == "\\print") {
    std::fputs(query.empty() ? "Query buffer is empty.\n" : (query + "\n").c_str(), stdout);
    return;
  }
  if (name == "\\w" || name == "\\write") {
    if (args.empty()) return complain(name + ": missing required argument", location);
    const bool pipe = args[0] == '|';
    SplitResult split = splitArguments(args, Quotes::Escapes);
    const std::string target = pipe                      ? std::string(trim(args.substr(1)))
                               : split.arguments.empty() ? args
                                                         : split.arguments[0].text;
    FILE* file = pipe ? ::popen(target.c_str(), "w") : std::fopen(target.c_str(), "w");
    if (file == nullptr) return complain(target + ": " + std::strerror(errno), location);
    if (!query.empty()) std::fprintf(file, "%s\n", query.c_str());
    if ((pipe ? ::pclose(file) : std::fclose(file)) != 0 && !pipe)
      complain(target + ": " + std::strerror(errno), location);
    return;
  }
  // \g, \gx and \gset send the buffer (or the last query again).
  if (query.empty()) {
    if (name == "\\gset") return complain("\\gset: no query buffer", location);
    return complain(name + ": no query buffer", location);
  }
  if (name == "\\gexec") return executeResultCells(query, location);
  if (name == "\\gdesc") return describeResult(query, location);
  if (name == "\\gset") {
    SplitResult split = splitArguments(args, Quotes::Escapes);
    const std::string prefix = split.arguments.empty() ? "" : split.arguments[0].text;
    std::string error;
    outcomeHook_ = [this, &prefix, &error](Outcome& outcome) {
      if (!outcome.ok || !outcome.table) return;
      ResultTable table = std::move(*outcome.table);
      outcome.table.reset();
      std::vector<std::vector<Cell>> rows = std::move(table.rows);
      std::vector<Cell> row;
      while (rows.size() < 2 && table.source && table.source->next(row)) rows.push_back(row);
      outcome.status.clear();
      if (rows.size() != 1) {
        error =
            rows.empty() ? "no rows returned for \\gset" : "more than one row returned for \\gset";
        return;
      }
      for (size_t c = 0; c < table.columns.size() && c < rows[0].size(); ++c) {
        const std::string variable = prefix + table.columns[c].name;
        if (!isVariableName(variable)) {
          // As psql: the columns before it are set, the rest not.
          error = "invalid variable name: \"" + variable + "\"";
          return;
        }
        if (rows[0][c].kind == Cell::Kind::Null) {
          session_.variables().erase(variable);
        } else {
          session_.variables()[variable] = rows[0][c].text;
        }
      }
    };
    runStatement(query, location);
    outcomeHook_ = nullptr;
    if (!error.empty()) complain(error, location);
    return;
  }
  DisplaySettings& display = session_.display();
  const bool expanded = display.expanded, expandedAuto = display.expandedAuto;
  if (name == "\\gx") {
    display.expanded = true;
    display.expandedAuto = false;
  }
  if (args.empty()) {
    runStatement(query, location);
  } else {
    sendQueryTo(query, args, location);
  }
  display.expanded = expanded;
  display.expandedAuto = expandedAuto;
}

bool Runner::sendQueryTo(const std::string& query, const std::string& target,
                         const std::string& location) {
  const bool pipe = target[0] == '|';
  std::string where = pipe ? std::string(trim(target.substr(1))) : target;
  if (!pipe) {
    SplitResult split = splitArguments(target, Quotes::Escapes);
    if (!split.arguments.empty()) where = split.arguments[0].text;
  }
  FILE* file = pipe ? ::popen(where.c_str(), "w") : std::fopen(where.c_str(), "w");
  if (file == nullptr) {
    complain(where + ": " + std::strerror(errno), location);
    return false;
  }
  FILE* before = output_;
  output_ = file;
  runStatement(query, location, false);
  output_ = before;
  if (pipe) {
    ::pclose(file);
  } else {
    std::fclose(file);
  }
  return true;
}

void Runner::promptForVariable(const std::string& args, const std::string& location) {
  std::string words = args;
  if (words.find(':') != std::string::npos)
    words = interpolate(words, session_.variables(), session_.plainLiterals(), true);
  SplitResult split = splitArguments(words, Quotes::Escapes);
  if (!split.error.empty()) return complain(split.error, location);
  if (split.arguments.empty()) return complain("\\prompt: missing required argument", location);
  const std::string& name = split.arguments.back().text;
  const std::string text = split.arguments.size() > 1 ? split.arguments[0].text : "";
  std::optional<std::string> answer;
  if (!filesRun_.empty()) {
    // In a file, as psql: the text to standard output, the answer from standard input.
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    answer = readLine(0, console::unboundedLine, interruptPending);
  } else if (FILE* tty = std::fopen("/dev/tty", "r+")) {
    // Else the terminal, when there is one.
    std::fputs(text.c_str(), tty);
    std::fflush(tty);
    char line[4096];
    if (std::fgets(line, sizeof line, tty)) {
      answer = line;
      if (!answer->empty() && answer->back() == '\n') answer->pop_back();
    }
    std::fclose(tty);
  } else {
    // No terminal: the next line of the input (standard input or a -c text's reader).
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    answer = inputLine_ ? inputLine_() : readLine(0, console::unboundedLine, interruptPending);
    if (!answer) answer = "";  // its end reads as an empty answer there
  }
  if (!answer) return complain("\\prompt: could not read value for variable", location);
  if (!isVariableName(name)) return complain("invalid variable name: \"" + name + "\"", location);
  session_.variables()[name] = *answer;
}

bool Runner::confirmStep(const std::string& sql) {
  std::fprintf(stdout,
               "***(Single step mode: verify command)"
               "*******************************************\n%s\n"
               "***(press return to proceed or enter x and return to cancel)"
               "********************\n",
               sql.c_str());
  std::fflush(stdout);
  // The answer comes from standard input, the script's own lines there too.
  const std::optional<std::string> answer = readLine(0, console::unboundedLine, interruptPending);
  return !(answer && !answer->empty() && (*answer)[0] == 'x');
}

bool Runner::runStatement(std::string sql, const std::string& location, bool withVariables) {
  if (sql.size() <= keptQueryLimit) previousQuery_ = sql;
  const Variables& variables = session_.variables();
  const bool control = isTransactionCommand(sql);
  // AUTOCOMMIT off: every statement runs in a transaction, opened before the
  // first one that may run in one.
  if (variableIsOff(variables, "AUTOCOMMIT") && !session_.transactionOpen() && !control &&
      !refusesTransactionBlock(sql))
    static_cast<void>(session_.runHidden("BEGIN"));
  auto found = variables.find("ON_ERROR_ROLLBACK");
  const std::string rollback = found == variables.end() ? "off" : found->second;
  const bool onErrorRollback =
      equalsNoCase(rollback, "interactive") ? interactive_ : readBoolean(rollback).value_or(false);
  const bool savepoint = onErrorRollback && session_.transactionOpen() &&
                         !session_.transactionFailed() && !control &&
                         session_.runHidden(std::string("SAVEPOINT ") + statementSavepoint);
  const std::string echo = wholeTextShown_ ? std::string("none") : echoMode();
  if (echo == "queries") {
    std::fprintf(stdout, "%s\n", sql.c_str());
    std::fflush(stdout);
  }
  if (log_ && !wholeTextShown_)
    std::fprintf(log_, "********* QUERY **********\n%s\n**************************\n\n",
                 sql.c_str());
  if (session_.variableIsOn("SINGLESTEP") && !confirmStep(sql)) return true;
  // The text of a failed statement, for ECHO=errors (kept only then).
  const std::string failedText = echo == "errors" ? sql : std::string();
  const bool keepVariables = withVariables_;
  withVariables_ = withVariables;
  logsOutput_ = true;
  const bool ok = execute(std::move(sql), location);
  logsOutput_ = false;
  withVariables_ = keepVariables;
  if (!ok && echo == "errors") {
    std::fflush(stdout);
    if (!location.empty()) std::fprintf(stderr, "%s: ", location.c_str());
    std::fprintf(stderr, "STATEMENT:  %s\n", failedText.c_str());
    std::fflush(stderr);
  }
  if (savepoint && session_.transactionOpen()) {
    // A failed statement is undone alone and the transaction goes on.
    static_cast<void>(session_.runHidden(
        std::string(ok ? "RELEASE SAVEPOINT " : "ROLLBACK TO SAVEPOINT ") + statementSavepoint));
  }
  return ok;
}

void Runner::runStatements(const std::string& text, const std::vector<std::string>& statements) {
  // The text is one query: echoed, logged and named after a failure whole, as psql sends it.
  const std::string echo = echoMode();
  if (echo == "queries") {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }
  if (log_)
    std::fprintf(log_, "********* QUERY **********\n%s\n**************************\n\n",
                 text.c_str());
  wholeTextShown_ = true;
  const bool ok = runAsOneQuery(statements);
  wholeTextShown_ = false;
  if (!ok && echo == "errors") {
    std::fflush(stdout);
    std::fprintf(stderr, "STATEMENT:  %s\n", text.c_str());
    std::fflush(stderr);
  }
}

bool Runner::runAsOneQuery(const std::vector<std::string>& statements) {
  if (statements.size() == 1) return runStatement(statements[0], "", false);
  // As the server runs a text of several statements: in a transaction block
  // of its own (implicit) unless one is open; a BEGIN in the text makes that
  // block the text's own (open after it), a COMMIT or ROLLBACK ends it and
  // the statements after it start another, and the first failure ends the
  // text and undoes the implicit block.
  enum class Block { None, Implicit, Explicit };
  Block block = session_.transactionOpen() ? Block::Explicit : Block::None;
  bool ok = true;
  for (const std::string& statement : statements) {
    if (block == Block::None) {
      if (!session_.runHidden("BEGIN")) {
        // No transaction could be opened (a lost connection): the statement says why.
        return runStatement(statement, "", false);
      }
      block = Block::Implicit;
    }
    const TransactionEffect effect = transactionEffect(statement);
    const bool steers = isTransactionCommand(statement);
    if (block == Block::Implicit && effect == TransactionEffect::Opens) {
      // The server takes it as the implicit block turned explicit: BEGIN and nothing more.
      Outcome begun;
      begun.command = statement;
      begun.tags.push_back("BEGIN");
      begun.status.push_back("BEGIN");
      Variables& variables = session_.variables();
      variables["ERROR"] = "false";
      variables["SQLSTATE"] = "00000";
      variables["ROW_COUNT"] = "0";
      madeOutcome_ = std::move(begun);
      ok = runStatement(statement, "", false);
      block = Block::Explicit;
    } else if (block == Block::Implicit && effect == TransactionEffect::Ends) {
      // The implicit block ends as the statement says, and the statement
      // itself then finds no transaction, as the server says it does.
      const bool undo =
          firstWordLowered(statement) == "rollback" || firstWordLowered(statement) == "abort";
      if (undo) {
        static_cast<void>(session_.runHidden("ROLLBACK"));
      } else if (!commitShown()) {
        return false;
      }
      ok = runStatement(statement, "", false);
      block = Block::None;
    } else if (block == Block::Implicit && steers) {
      // SAVEPOINT, RELEASE, ROLLBACK TO, AND CHAIN: refused outside a block,
      // and the refusal undoes the implicit block.
      static_cast<void>(session_.runHidden("ROLLBACK"));
      block = Block::None;
      ok = runStatement(statement, "", false);
    } else {
      ok = runStatement(statement, "", false);
      if (block == Block::Explicit && !session_.transactionOpen()) block = Block::None;
    }
    if (!ok || quitRequested()) break;
  }
  if (block != Block::Implicit) return ok;
  if (!ok || !session_.transactionOpen()) {
    static_cast<void>(session_.runHidden("ROLLBACK"));
    return ok;
  }
  return commitShown();
}

bool Runner::commitShown() {
  // A deferred constraint fails at the commit: that is the text's error, and
  // the commit's own tag is not shown.
  outcomeHook_ = [](Outcome& outcome) {
    if (outcome.ok) outcome.status.clear();
  };
  const bool ok = execute("COMMIT", "");
  outcomeHook_ = nullptr;
  return ok;
}

}  // namespace pgshell
