// psql's commands on pgshell's own process: \! (a shell command), \cd,
// \setenv and \getenv.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif

#include "shell/arguments.h"
#include "shell/psql_variables.h"
#include "shell/session.h"

namespace pgshell {

namespace {
Outcome failedAs(const std::string& command, std::string text) {
  Outcome failed = refused(command, "");
  failed.clientError = std::move(text);
  return failed;
}

bool changeDirectory(const std::string& path) {
#if defined(_WIN32)
  return ::_chdir(path.c_str()) == 0;
#else
  return ::chdir(path.c_str()) == 0;
#endif
}

void setEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}
}  // namespace

Outcome Session::systemCommand(const std::string& command, const std::string& name,
                               const std::string& args) {
  Outcome outcome;
  outcome.command = command;
  if (name == "\\!") {
    // The rest of the line as written, to the shell; its output is its own.
    std::fflush(stdout);
    std::fflush(stderr);
    const char* shell = std::getenv("SHELL");
    const std::string line = args.empty() ? std::string(shell && *shell ? shell : "/bin/sh") : args;
    static_cast<void>(std::system(line.c_str()));
    return outcome;
  }
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, name + ": " + split.error);
  const auto& words = split.arguments;
  if (name == "\\cd") {
    const char* home = std::getenv("HOME");
    const std::string to = words.empty() ? std::string(home ? home : "/") : words[0].text;
    if (!changeDirectory(to))
      return failedAs(
          command, "\\cd: could not change directory to \"" + to + "\": " + std::strerror(errno));
    return outcome;
  }
  if (words.empty()) return failedAs(command, name + ": missing required argument");
  if (name == "\\setenv") {
    if (words[0].text.find('=') != std::string::npos)
      return failedAs(command, "\\setenv: environment variable name must not contain \"=\"");
    setEnvironmentValue(
        words[0].text, words.size() > 1 ? std::optional<std::string>(words[1].text) : std::nullopt);
    return outcome;
  }
  // \getenv VARIABLE NAME: the variable takes the value when NAME is set.
  if (words.size() < 2) return failedAs(command, "\\getenv: missing required argument");
  if (!isVariableName(words[0].text))
    return failedAs(command, "invalid variable name: \"" + words[0].text + "\"");
  if (const char* value = std::getenv(words[1].text.c_str())) variables_[words[0].text] = value;
  return outcome;
}

}  // namespace pgshell
