// pgshell: reads the command line, loads the plugin through the host runtime,
// connects, and runs -c/-f commands or the interactive loop.
#include <unistd.h>
#if !defined(_WIN32)
#include <pwd.h>
#endif

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "shell/connect.h"
#include "shell/connect_hint.h"
#include "shell/interactive.h"
#include "shell/interrupt.h"
#include "shell/json_output.h"
#include "shell/options.h"
#include "shell/connect_failure.h"
#include "shell/render.h"
#include "shell/print_settings.h"
#include "shell/psql_variables.h"
#include "shell/runner.h"
#include "shell/startup.h"
#include "shell/terminal.h"
#include "shell/terminal_text.h"
#include "shell/text_util.h"

#ifndef PGSHELL_VERSION
#define PGSHELL_VERSION "0"
#endif

namespace {

using namespace pgshell;

constexpr int exitCommandFailed = 1;
constexpr int exitNoConnection = 2;
constexpr int exitScriptInterrupted = 3;  // psql's status for a file or input stopped by Ctrl-C
constexpr int exitScriptStopped = 3;      // ... and for one ON_ERROR_STOP stopped

// A script's exit status, as psql gives it: Ctrl-C or ON_ERROR_STOP while a
// file or standard input was read stops it with 3; a failed (or cancelled)
// statement in the last -c text gives 1, one in a file read to its end or
// in standard input nothing (`lastFailed`: the last -c failed, or the last
// file could not be read).
int scriptStatus(const Runner& runner, bool lastFailed) {
  if (runner.connectionLost()) return exitNoConnection;
  if (runner.interrupted() == Runner::Interrupted::inFile) return exitScriptInterrupted;
  if (runner.stoppedOnErrorInFile()) return exitScriptStopped;
  if (runner.interrupted() == Runner::Interrupted::inCommandText) return exitCommandFailed;
  return lastFailed ? exitCommandFailed : 0;
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

void setEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

// The name of the account the process runs as, for a user name when no
// variable gives one.
std::string loginName() {
#if defined(_WIN32)
  return environmentValue("USERNAME").value_or("");
#else
  if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
  return "";
#endif
}

std::string pluginPathFor(const Options& options) {
  if (!options.pluginPath.empty()) return options.pluginPath;
  if (std::optional<std::string> path = environmentValue("PGPLUGIN_PATH"); path && !path->empty())
    return *path;
  return pghost::Runtime::defaultPluginPath();
}

// Reports a failure before any session exists: the JSON line when asked for,
// and the error (with advice) on standard error.
void reportStartFailure(const Options& options, const std::string& command, int32_t code,
                        const std::string& message, std::optional<std::string> hint) {
  if (options.format == OutputFormat::Json) {
    std::string line = jsonConnectFailure(command, code, message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  std::fprintf(stderr, "ERROR (code %d): %s\n", code,
               terminalText(messageForPerson(message, "ERROR")).c_str());
  if (hint) std::fprintf(stderr, "HINT: %s\n", hint->c_str());
}

// The password for the connection: the first line of standard input, the
// terminal without echo, or none.
std::string initialPassword(const Options& options) {
  if (options.passwordStdin) return readLine(0).value_or("");
  if (options.passwordPrompt)
    return readPassword("Password for user " + options.user + ": ").value_or("");
  return options.password;  // $PGPASSWORD, or none
}

// Commands that need no server (\datasource new and list, \?) run without a
// connection, so a data source can be made before any works.
bool needsNoConnection(const Options& options) {
  if (options.dataSource || options.scripts.empty()) return false;
  return std::all_of(options.scripts.begin(), options.scripts.end(), [](const Script& script) {
    return script.kind == Script::Kind::Command && Session::worksWithoutConnection(script.text);
  });
}

// Connects as the options say, asking once on the terminal for a password a
// server wants and did not get. On failure reports it and answers none.
std::optional<ConnectResult> connectOrReport(pghost::Runtime& runtime, const Options& options,
                                             std::string& password) {
  password = initialPassword(options);
  ConnectResult connected = connectDatabase(runtime, options, password);
  bool mayAsk = !connected.database && password.empty() && !options.passwordStdin &&
                !options.noPassword && !options.dataSource && isTerminal(0) &&
                asksForPassword(connected.errorMessage);
  if (mayAsk) {
    std::optional<std::string> typed = readPassword("Password for user " + options.user + ": ");
    if (typed) {
      password = *typed;
      connected = connectDatabase(runtime, options, password);
    }
  }
  if (connected.database) return connected;
  // psql's words for it, where they can be told (not for a data source, nor
  // for a login the time limit ended, whose hint names the option).
  if (std::optional<std::string> text =
          options.dataSource || runtime.loginTimedOut()
              ? std::nullopt
              : libpqConnectFailure(options.host, options.port, connected.errorMessage)) {
    if (options.format == OutputFormat::Json) {
      std::string line =
          jsonConnectFailure("connect", connected.errorCode, connected.errorMessage) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    std::fprintf(stderr, "psql: error: %s\n", terminalText(*text).c_str());
    return std::nullopt;
  }
  std::optional<std::string> hint =
      options.dataSource ? std::nullopt
                         : connectHint(connected.errorMessage, options.host, options.port);
  if (runtime.loginTimedOut()) {
    hint = "the server did not finish the login within " +
           std::to_string(options.connectTimeoutSeconds) +
           " s; --connect-timeout S waits longer (0: without limit).";
  }
  reportStartFailure(options, "connect", connected.errorCode, connected.errorMessage, hint);
  return std::nullopt;
}

// The session's display and variables from the options, and \c connecting
// the way the session did, with the password it was given.
void configureSession(Session& session, pghost::Runtime* runtime, const Options& options,
                      const std::string& password) {
  session.display().format = options.format;
  session.display().outputIsTerminal = isTerminal(1);
  session.display().tuplesOnly = options.tuplesOnly;
  session.display().quiet = options.quiet;
  session.display().expanded = options.expanded;
  for (const auto& [name, value] : options.printSettings) {
    PrintSettingAnswer answer = changePrintSetting(session.display(), name, value);
    if (answer.error) std::fprintf(stderr, "pgshell: %s\n", answer.error->c_str());
  }
  if (options.quiet) session.variables()["QUIET"] = "on";
  for (const auto& [name, value] : options.variables)
    session.variables()[name] = assignVariable(name, value).value;
  session.setConnector([runtime, options, password](const ConnectionInfo& wanted) {
    Options next = options;
    next.dataSource.reset();
    next.host = wanted.host;
    next.port = wanted.port;
    next.dbname = wanted.database;
    next.user = wanted.user;
    next.connectionKeys = wanted.keys;
    next.connectMode = wanted.via == "function" ? ConnectMode::Function : ConnectMode::Object;
    ConnectResult result = connectDatabase(*runtime, next, password);
    return Reconnected{std::move(result.database), result.errorCode, result.errorMessage};
  });
}

bool fileExists(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// What every run does first: -o, -L, and the start-up file unless -X.
void startRun(Runner& runner, Session& session, const Options& options) {
  if (!options.outputFile.empty()) runner.sendOutputTo(options.outputFile);
  if (!options.logFile.empty() && !runner.logTo(options.logFile))
    std::fprintf(stderr, "pgshell: could not open log file \"%s\"\n", options.logFile.c_str());
  if (options.noStartupFile) return;
  auto anyNamed = [](const std::string& prefix) {
    const std::filesystem::path path(prefix);
    const std::string stem = path.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator entry(path.parent_path(), error), end;
    for (; !error && entry != end; entry.increment(error))
      if (entry->path().filename().string().rfind(stem, 0) == 0) return true;
    return false;
  };
  auto version = [&session] { return session.hiddenValue("show server_version").value_or(""); };
  if (std::optional<std::string> file =
          startupFile(environmentValue, fileExists, anyNamed, version)) {
    runner.runFile(*file);
    runner.clearFailed();
  }
}

// Runs the -c commands and -f files in order; the exit status.
int runScripts(Session& session, const Options& options) {
  // Only a meta-command (\edit, or \i of a file) can act on a result shown before it.
  const bool onlySql =
      std::all_of(options.scripts.begin(), options.scripts.end(), [](const Script& script) {
        return script.kind == Script::Kind::Command && trim(script.text).substr(0, 1) != "\\";
      });
  session.setRemembersResults(!onlySql);
  Runner runner(session, false);
  installScriptInterruptHandler();
  startRun(runner, session, options);
  // -1: one transaction around them all, rolled back when ON_ERROR_STOP stopped them.
  if (options.singleTransaction) static_cast<void>(session.runHidden("BEGIN"));
  bool lastFailed = false;
  for (const Script& script : options.scripts) {
    runner.clearFailed();
    if (script.kind == Script::Kind::Command) {
      runner.runCommandText(script.text);
      lastFailed = runner.anyFailed();
    } else {
      lastFailed = !runner.runFile(script.text);
    }
    if (runner.quitRequested()) break;
  }
  if (options.singleTransaction && session.transactionOpen()) {
    const bool undo = runner.stoppedOnError() || runner.interrupted() != Runner::Interrupted::no;
    static_cast<void>(session.runHidden(undo ? "ROLLBACK" : "COMMIT"));
  }
  return scriptStatus(runner, lastFailed);
}

// Commands from standard input: the interactive loop on a terminal.
int runInput(Session& session, const Options& options) {
  if (isTerminal(0)) {
    Runner runner(session, true);
    startRun(runner, session, options);
    std::string banner = "pgshell " + std::string(PGSHELL_VERSION) + ", connected to " +
                         session.info().database + ". Type \\? for help, \\q or Ctrl-D to leave.\n";
    return runInteractive(runner, banner);
  }
  Runner runner(session, false);
  installScriptInterruptHandler();
  startRun(runner, session, options);
  runner.runDescriptor(0);
  return scriptStatus(runner, false);
}

}  // namespace

#if defined(_WIN32)
namespace pgshell {
// command_line_win32.cpp: the arguments in UTF-8, and a console that shows UTF-8.
std::vector<std::string> utf8Arguments();
void useUtf8Console();
}  // namespace pgshell
#endif

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  // A closed pipe (a pager that quit, `| head`) must not end the process.
#if !defined(_WIN32)  // Windows has no SIGPIPE: a closed pipe fails the write instead
  std::signal(SIGPIPE, SIG_IGN);
#endif

#if defined(_WIN32)
  useUtf8Console();
  std::vector<std::string> arguments = utf8Arguments();
  (void)argc;
  (void)argv;
#else
  std::vector<std::string> arguments(argv + 1, argv + argc);
#endif
  OptionsResult parsed = parseOptions(arguments, environmentValue, loginName());
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "pgshell: %s\n", parsed.error.c_str());
    return exitNoConnection;
  }
  const Options& options = parsed.options;
  // -v of one of psql's settings takes only its values, as \set does; psql ends there.
  for (const auto& [name, value] : options.variables) {
    const std::string error = assignVariable(name, value).error;
    if (!error.empty()) {
      std::fprintf(stderr, "psql: error: %s\n", error.c_str());
      return exitCommandFailed;
    }
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("pgshell %s\n", PGSHELL_VERSION);
    return 0;
  }

  // Every way to connect (and \c) reads the key from the environment.
  if (!options.stringLiterals.empty()) setEnvironment("PGSTRINGLITERALS", options.stringLiterals);

  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pluginPathFor(options), &error);
  if (!runtime) {
    reportStartFailure(options, "load", shellErrorCode, "cannot load the plugin: " + error,
                       std::nullopt);
    return exitNoConnection;
  }
  runtime->setLoginTimeout(std::chrono::seconds(options.connectTimeoutSeconds));
  runtime->setReadTimeout(std::chrono::seconds(options.readTimeoutSeconds));

  std::string password;
  ConnectResult connected;
  connected.info =
      ConnectionInfo{options.host, options.port, options.dbname, options.user, "object", {}};
  if (!needsNoConnection(options)) {
    std::optional<ConnectResult> made = connectOrReport(*runtime, options, password);
    if (!made) return exitNoConnection;
    connected = std::move(*made);
  }
  Session session(*runtime, std::move(connected.database), connected.info);
  configureSession(session, runtime, options, password);
  return options.scripts.empty() ? runInput(session, options) : runScripts(session, options);
}
