// The commands a psql user reaches for: variables, a new connection, files
// to run and to write to, and the print settings.
#include <cstdlib>

#include "shell/arguments.h"
#include "shell/conditional.h"
#include "shell/connect_failure.h"
#include "shell/connection_string.h"
#include "shell/print_settings.h"
#include "shell/psql_variables.h"
#include "shell/session.h"
#include "shell/text_util.h"
#include "sql/connection_string.h"

namespace pgshell {

namespace {
// A refusal in psql's words, as a meta-command of psql's says it.
Outcome failedAs(const std::string& command, std::string text) {
  // The message stays empty and the words go into clientError alone, which sets these refusals
  // apart from those that go through refused() with a text.
  Outcome failed = refused(command, "");
  failed.clientError = std::move(text);
  return failed;
}

// Reads a port from 1 to 65535, or gives none. The digit test comes first because strtol would
// take a sign, leading blanks or trailing text, and the limit of five characters keeps the number
// far from overflow: "5432" gives 5432, while "65536", "0", "+80" and "005432" give none.
std::optional<int32_t> portNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  long port = std::strtol(text.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<int32_t>(port);
}

Outcome done(const std::string& command) {
  Outcome outcome;
  outcome.command = command;
  return outcome;
}

Outcome said(const std::string& command, std::string line) {
  Outcome outcome;
  outcome.command = command;
  outcome.status.push_back(std::move(line));
  return outcome;
}
}  // namespace

// The first word names the variable and the rest make its value. Each check returns before
// variables_ is touched, so a refused \set leaves the old value standing.
Outcome Session::setVariable(const std::string& command, const std::string& args) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, "\\set: " + split.error);
  if (split.arguments.empty()) {
    // Every variable, psql's own too, in the order of their names; also under -q.
    Outcome outcome;
    outcome.command = command;
    for (const auto& [name, value] : variables_)
      outcome.echoedText += name + " = '" + value + "'\n";
    return outcome;
  }
  const std::string& name = split.arguments[0].text;
  if (!isVariableName(name)) return failedAs(command, "invalid variable name: \"" + name + "\"");
  std::string value;
  // The words are joined with nothing between them: \set a b c stores "bc". With a name alone the
  // value passed on is empty.
  for (size_t i = 1; i < split.arguments.size(); ++i) value += split.arguments[i].text;
  VariableAssignment assigned = assignVariable(name, value);
  if (!assigned.error.empty()) return failedAs(command, assigned.error);
  // What is stored is the value assignVariable hands back, not the text typed, as it may differ
  // for a given name.
  variables_[name] = assigned.value;
  // QUIET lives in two places, and display_.quiet has to follow the variable. A value that doesn't
  // read as a boolean counts as off.
  if (name == "QUIET") display_.quiet = readBoolean(assigned.value).value_or(false);
  return done(command);
}

// Only the first word is unset. Further words don't stop the command: they come back as warnings
// once the variable has been dealt with.
Outcome Session::unsetVariable(const std::string& command, const std::string& args) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, "\\unset: " + split.error);
  if (split.arguments.empty()) return failedAs(command, "\\unset: missing required argument");
  const std::string& name = split.arguments[0].text;
  // psql's settings fall back to a value of their own; the rest go.
  if (std::optional<std::string> value = valueAfterUnset(name)) {
    variables_[name] = *value;
  } else {
    variables_.erase(name);
  }
  if (name == "QUIET") display_.quiet = false;
  Outcome outcome = done(command);
  for (size_t i = 1; i < split.arguments.size(); ++i)
    outcome.logLines.push_back(
        {"warning", "\\unset: extra argument \"" + split.arguments[i].text + "\" ignored"});
  return outcome;
}

// Lays the arguments over a copy of the present connection's facts and asks connector_ for a new
// database. Until that succeeds nothing in the session changes, so every refusal and a failed
// connect leave database_ and info_ as they were.
Outcome Session::reconnect(const std::string& command, const std::string& args) {
  if (!connector_) return refused(command, "\\c is not available here");
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, "\\c: " + split.error);
  const bool connectionString =
      !split.arguments.empty() && pgsql::isConnectionString(split.arguments[0].text);
  // A connection string is one argument, quoted as psql has it: \c 'host=h dbname=d'.
  if (connectionString && split.arguments.size() > 1)
    return refused(command, "usage: \\c 'CONNECTION-STRING' (one quoted argument)");
  if (split.arguments.size() > 4) return refused(command, "usage: \\c [DB [USER [HOST [PORT]]]]");
  // Starting from a copy lets the parts not given keep their present values.
  ConnectionInfo wanted = info_;
  // A session from a data source has no host and port of its own to keep.
  if (wanted.via.rfind("data source ", 0) == 0) wanted.via = "object";
  // A missing argument and "-" both mean "keep what we have": \c - bob changes the user and leaves
  // database, host and port alone. The pointer reaches into split, so it is good only while split
  // lives.
  auto given = [&](size_t i) -> const std::string* {
    if (i >= split.arguments.size() || split.arguments[i].text == "-") return nullptr;
    return &split.arguments[i].text;
  };
  if (const std::string* v = given(0); v != nullptr && connectionString) {
    // A connection string names the whole connection, as psql takes it.
    ConnectionTarget target = readConnectionString(*v);
    if (!target.error.empty()) return refused(command, "\\c: " + target.error);
    if (target.host) wanted.host = *target.host;
    if (target.port) wanted.port = *target.port;
    if (target.dbname) wanted.database = *target.dbname;
    if (target.user) wanted.user = *target.user;
    // The keys are replaced as a set, not merged, so an sslmode from the old connection doesn't
    // carry over to one named by a new string. Without a string the old keys stay.
    wanted.keys = target.keys;
    // ConnectionInfo has no field for a password, so it travels among the keys. It must be added
    // after the assignment above, which would otherwise wipe it.
    if (target.password) wanted.keys.emplace_back("password", *target.password);
  } else if (v != nullptr) {
    wanted.database = *v;
  }
  if (const std::string* v = given(1)) wanted.user = *v;
  if (const std::string* v = given(2)) wanted.host = *v;
  if (const std::string* v = given(3)) {
    std::optional<int32_t> port = portNumber(*v);
    if (!port) return refused(command, "\\c: \"" + *v + "\" is no port number");
    wanted.port = *port;
  }
  // Tested only after the arguments are laid over the old facts, so a part may be left out
  // whenever the session already has it. Port 0 stands for none known.
  if (wanted.host.empty() || wanted.port == 0 || wanted.user.empty() || wanted.database.empty()) {
    return refused(command,
                   "\\c: name the database, user, host and port (this session has none to keep)");
  }
  Reconnected fresh = connector_(wanted);
  if (!fresh.database) {
    // In libpq's words; the runner decides what becomes of the old
    // connection (kept at the terminal, dropped in a script, as psql does).
    const std::string why =
        fresh.errorMessage.empty() ? "no connection was made" : fresh.errorMessage;
    Outcome outcome = refused(command, why);
    // A connector that reports no code still yields connectFailedCode, so a failed connect never
    // looks like code 0.
    outcome.errorCode = fresh.errorCode != 0 ? fresh.errorCode : connectFailedCode;
    outcome.clientError = libpqConnectFailure(wanted.host, wanted.port, why).value_or(why);
    outcome.reconnectFailed = true;
    return outcome;
  }
  // From here on the new connection is in place. The notice sink goes in after the move because it
  // has to be attached to the new database, not the one just replaced.
  database_ = std::move(fresh.database);
  installNoticeSink();
  info_ = wanted;
  // The last result holds a record set of the old connection, so \edit must not reach it any more.
  last_.reset();
  serverFacts_.reset();
  serverVariablesKnown_ = false;
  // Reads info_, so it has to come after the assignment above, or DBNAME, HOST, PORT and USER
  // would keep the old names.
  setConnectionNames();
  transactionOpen_ = false;
  tableNameCache_.reset();
  return said(command, "You are now connected to database \"" + wanted.database + "\" as user \"" +
                           wanted.user + "\" on host \"" + wanted.host + "\" at port " +
                           std::to_string(wanted.port) + ".");
}

// Opens no file itself: it only records in the outcome what to read or where to write, and leaves
// the doing to whoever receives it.
Outcome Session::fileCommand(const std::string& command, const std::string& name,
                             const std::string& args) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, name + ": " + split.error);
  Outcome outcome;
  outcome.command = command;
  if (name != "\\o") {
    if (split.arguments.empty()) {
      outcome = refused(command, "");
      outcome.clientError = name + ": missing required argument";
      return outcome;
    }
    outcome.includeFile = split.arguments[0].text;
    outcome.includeRelative = name == "\\ir" || name == "\\include_relative";
    return outcome;
  }
  // \o |COMMAND: the rest of the words, to the command's standard input.
  std::string_view rest = trim(args);
  // Looked at before the argument count, since a command usually has several words: \o |sort -r
  // keeps "|sort -r" whole, bar and quotes included, where the count below would refuse it.
  if (!rest.empty() && rest[0] == '|') {
    outcome.outputFile = std::string(rest);
    return outcome;
  }
  if (split.arguments.size() > 1) return refused(command, "usage: \\o [FILE]");
  outcome.outputFile = split.arguments.empty() ? std::string() : split.arguments[0].text;
  return outcome;
}

Outcome Session::printSetting(const std::string& command, const std::string& name,
                              const std::string& args) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, name + ": " + split.error);
  const auto& words = split.arguments;
  Outcome outcome;
  outcome.command = command;
  // psql reads what each command takes and warns of the rest.
  const size_t takes = name == "\\pset" ? 2 : name == "\\C" || name == "\\T" ? 1 : 0;
  // Extra words bring a warning and the command still runs: \pset border 2 x takes two and warns
  // of "x", and \a x takes none and warns of "x" too.
  for (size_t i = takes; i < words.size(); ++i) {
    outcome.logLines.push_back(
        {"warning", name + ": extra argument \"" + words[i].text + "\" ignored"});
  }
  if (name == "\\a") {
    outcome.status.push_back(toggleAligned(display_));
    return outcome;
  }
  if (name == "\\H") {
    outcome.status.push_back(toggleHtml(display_));
    return outcome;
  }
  // Stays unset when no value was typed, which changePrintSetting can tell from an empty one: \C
  // alone passes none, \C '' passes an empty title.
  std::optional<std::string> value;
  if (name == "\\C" || name == "\\T") {
    // \C TITLE is \pset title TITLE, \T ATTRIBUTES \pset tableattr ATTRIBUTES
    if (!words.empty()) value = words[0].text;
    const char* setting = name == "\\C" ? "title" : "tableattr";
    outcome.status = changePrintSetting(display_, setting, value).lines;
    return outcome;
  }
  if (words.empty()) {
    outcome.status = printSettingLines(display_);
    return outcome;
  }
  if (words.size() > 1) value = words[1].text;
  PrintSettingAnswer answer = changePrintSetting(display_, words[0].text, value);
  // On an error the answer's lines are still handed on below, next to the error text.
  if (answer.error) {
    outcome.ok = false;
    outcome.errorCode = shellErrorCode;
    outcome.clientError = answer.error;
  }
  outcome.status = std::move(answer.lines);
  return outcome;
}

}  // namespace pgshell
