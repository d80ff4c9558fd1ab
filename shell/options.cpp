// Parsing of pgshell's command line.
#include "shell/options.h"

#include <cstdlib>

namespace pgshell {

namespace {
std::optional<int32_t> parsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long port = std::strtol(text.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<int32_t>(port);
}

// A day is far past any wait a person means; the bound keeps the milliseconds in range.
constexpr int maxTimeoutSeconds = 86400;

std::optional<int> parseSeconds(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long seconds = std::strtol(text.c_str(), nullptr, 10);
  if (seconds > maxTimeoutSeconds) return std::nullopt;
  return static_cast<int>(seconds);
}
}  // namespace

std::string usageText() {
  return "Usage: pgshell [OPTION]...\n"
         "A terminal SQL client for PostgreSQL through the database plugin.\n"
         "\n"
         "Connection:\n"
         "  --host H              server host (default $PGGATE_HOST, else localhost)\n"
         "  --port P              server port (default $PGGATE_PORT, else 5432)\n"
         "  --dbname D            database name (default: the user name)\n"
         "  --user U              user name (default $USER)\n"
         "  --password-stdin      read the password from the first line of standard input\n"
         "  -W, --password        ask for the password on the terminal, without echo\n"
         "  --connect object|function\n"
         "                        connect with a PostgreSQLDatabase object (default) or\n"
         "                        with OpenPostgreSQLDatabase\n"
         "  --datasource NAME     reopen a stored data source instead\n"
         "  --plugin PATH         the plugin to load (default $PGPLUGIN_PATH, else the installed one)\n"
         "  --connect-timeout S   give up a login the server has not finished in S seconds\n"
         "                        (default 30; 0 waits without limit)\n"
         "  --read-timeout S      give up when a connected server sends nothing for S seconds\n"
         "                        while an answer is awaited (default 0: without limit)\n"
         "\n"
         "Commands and output:\n"
         "  -c COMMAND            run COMMAND (SQL or a meta-command); may be repeated\n"
         "  -f FILE               run the commands in FILE\n"
         "  --json                one JSON object per command, one per line\n"
         "  --csv                 results as CSV\n"
         "  --help                show this help and leave\n"
         "  --version             show the version and leave\n"
         "\n"
         "Without -c or -f, commands are read from standard input; on a terminal with\n"
         "line editing and history. Type \\? there for the meta-commands.\n"
         "Exit status: 0 when every command succeeded, 1 when one failed, 2 when no\n"
         "connection was made or the command line is wrong.\n";
}

OptionsResult parseOptions(const std::vector<std::string>& arguments,
                           const std::function<std::optional<std::string>(const char*)>& environment) {
  OptionsResult result;
  Options& options = result.options;
  options.host = environment("PGGATE_HOST").value_or("");
  if (options.host.empty()) options.host = "localhost";
  if (std::optional<std::string> port = environment("PGGATE_PORT"); port && !port->empty()) {
    std::optional<int32_t> parsed = parsePort(*port);
    if (!parsed) {
      result.error = "PGGATE_PORT is not a port number: \"" + *port + "\"";
      return result;
    }
    options.port = *parsed;
  }
  options.user = environment("USER").value_or("");
  bool dbnameGiven = false;

  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inlineValue;
    if (name.rfind("--", 0) == 0) {
      if (size_t equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    }
    // The value of an option that takes one: after '=', or the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < arguments.size()) return arguments[++i];
      result.error = name + " needs a value";
      return std::nullopt;
    };
    auto noValue = [&]() {
      if (inlineValue) result.error = name + " takes no value";
      return !inlineValue;
    };

    if (name == "--host") {
      auto v = value();
      if (!v) return result;
      options.host = *v;
    } else if (name == "--port") {
      auto v = value();
      if (!v) return result;
      std::optional<int32_t> port = parsePort(*v);
      if (!port) {
        result.error = "--port needs a port number from 1 to 65535, not \"" + *v + "\"";
        return result;
      }
      options.port = *port;
    } else if (name == "--dbname") {
      auto v = value();
      if (!v) return result;
      options.dbname = *v;
      dbnameGiven = true;
    } else if (name == "--user") {
      auto v = value();
      if (!v) return result;
      options.user = *v;
    } else if (name == "--password-stdin") {
      if (!noValue()) return result;
      options.passwordStdin = true;
    } else if (name == "-W" || name == "--password") {
      if (!noValue()) return result;
      options.passwordPrompt = true;
    } else if (name == "--connect") {
      auto v = value();
      if (!v) return result;
      if (*v == "object") {
        options.connectMode = ConnectMode::Object;
      } else if (*v == "function") {
        options.connectMode = ConnectMode::Function;
      } else {
        result.error = "--connect takes object or function, not \"" + *v + "\"";
        return result;
      }
    } else if (name == "--datasource") {
      auto v = value();
      if (!v) return result;
      options.dataSource = *v;
    } else if (name == "--plugin") {
      auto v = value();
      if (!v) return result;
      options.pluginPath = *v;
    } else if (name == "--connect-timeout" || name == "--read-timeout") {
      auto v = value();
      if (!v) return result;
      std::optional<int> seconds = parseSeconds(*v);
      if (!seconds) {
        result.error = name + " needs a number of seconds from 0 to " + std::to_string(maxTimeoutSeconds) +
                       ", not \"" + *v + "\"";
        return result;
      }
      (name == "--connect-timeout" ? options.connectTimeoutSeconds : options.readTimeoutSeconds) = *seconds;
    } else if (name == "--json") {
      if (!noValue()) return result;
      options.format = OutputFormat::Json;
    } else if (name == "--csv") {
      if (!noValue()) return result;
      options.format = OutputFormat::Csv;
    } else if (name == "-c" || name == "--command") {
      auto v = value();
      if (!v) return result;
      options.scripts.push_back(Script{Script::Kind::Command, *v});
    } else if (name == "-f" || name == "--file") {
      auto v = value();
      if (!v) return result;
      options.scripts.push_back(Script{Script::Kind::File, *v});
    } else if (name == "--help" || name == "-?") {
      if (!noValue()) return result;
      options.help = true;
    } else if (name == "--version" || name == "-V") {
      if (!noValue()) return result;
      options.version = true;
    } else {
      result.error = "unknown option \"" + arguments[i] + "\"; see pgshell --help";
      return result;
    }
  }
  if (options.passwordStdin && options.passwordPrompt) {
    result.error = "--password-stdin and --password cannot be used together";
    return result;
  }
  if (!dbnameGiven) options.dbname = options.user;
  return result;
}

}  // namespace pgshell
