// Parsing of pgshell's command line.
#include "shell/options.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace pgshell {

namespace {
// Turns environment defaults and command-line arguments into an Options value, or into an error
// text at the first thing it cannot accept. parseOptions fills host, port, user and password from
// the environment, then walks the arguments left to right so that a later option overwrites an
// earlier one, and settles the words in place and the database name last. A database given as a
// URI is split by parseConnectionUri and laid over what is already set. The helpers for numbers
// and percent escapes answer none for bad input, and their callers word the error.
std::optional<int32_t> parsePort(const std::string& text) {
  // Five characters are enough for 65535, and the limit together with the digits-only loop keeps
  // strtol far from overflow. Signs, spaces and the empty string, which strtol alone would let
  // pass, are refused as well.
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long port = std::strtol(text.c_str(), nullptr, 10);
  // 0 and 65536 to 99999 pass the digit test and are caught here. As 0 is never returned, UriParts
  // can use port 0 for "not named".
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<int32_t>(port);
}

// A day is far past any wait a person means; the bound keeps the milliseconds in range.
constexpr int maxTimeoutSeconds = 86400;

// Unlike parsePort this lets 0 through, because 0 means no limit for both timeouts. The largest
// value, 86400, makes 86400000 milliseconds, which still fits a 32-bit int; 86401 answers none.
std::optional<int> parseSeconds(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long seconds = std::strtol(text.c_str(), nullptr, 10);
  if (seconds > maxTimeoutSeconds) return std::nullopt;
  return static_cast<int>(seconds);
}
// %XX escapes of a URI part decoded; none for a broken escape.
std::optional<std::string> percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The length test comes first so that the two digits are read only when they exist: "%4" has
    // size 2, and 0 + 2 >= 2 refuses it. The casts matter because isxdigit is undefined for
    // negative char values.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    // Both characters are known to be hex digits, so stoi cannot throw here; "%2F" gives 0x2F, a
    // slash.
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}
}  // namespace

bool isConnectionUri(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

UriParts parseConnectionUri(const std::string& text) {
  UriParts parts;
  std::string rest = text.substr(text.find("://") + 3);
  // Parameters after '?' are not taken: say so rather than drop them.
  if (rest.find('?') != std::string::npos) {
    parts.error = "connection URI parameters (after '?') are not supported";
    return parts;
  }
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // Without a slash the authority is the whole rest and the path is empty. Only the first slash
  // splits, so later ones stay in the database name.
  std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  if (size_t at = authority.rfind('@'); at != std::string::npos) {
    std::string user = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // A password in the command line is seen by every process: refused.
    if (user.find(':') != std::string::npos) {
      parts.error = "a password in the connection URI is refused (it would show in the process list); "
                    "use -W, --password-stdin or PGPASSWORD";
      return parts;
    }
    std::optional<std::string> decoded = percentDecoded(user);
    if (!decoded) {
      parts.error = "broken %-escape in the user of the connection URI";
      return parts;
    }
    parts.user = *decoded;
  }
  std::string port;
  // Brackets let a host contain colons, which would otherwise start the port. In "[::1]:5433" the
  // bracket closes at index 4, so the host is the 3 characters from index 1, "::1", and the port
  // starts at index 6.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      parts.error = "unclosed [ in the host of the connection URI";
      return parts;
    }
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.find(':'); colon != std::string::npos) {
    parts.host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  } else {
    parts.host = authority;
  }
  // An empty port, as in "db1:", counts as not named and leaves parts.port at 0.
  if (!port.empty()) {
    std::optional<int32_t> parsed = parsePort(port);
    if (!parsed) {
      parts.error = "the connection URI's port is not a port number: \"" + port + "\"";
      return parts;
    }
    parts.port = *parsed;
  }
  std::optional<std::string> decoded = percentDecoded(path);
  if (!decoded) {
    parts.error = "broken %-escape in the database of the connection URI";
    return parts;
  }
  parts.dbname = *decoded;
  return parts;
}

// The adjacent literals join into one string. The defaults it quotes (5432, 30 and 0 seconds,
// localhost) are set separately in Options and parseOptions, so a change there has to be repeated
// in this text.
std::string usageText() {
  return "Usage: pgshell [OPTION]...\n"
         "A terminal SQL client for PostgreSQL through the database plugin.\n"
         "\n"
         "Connection:\n"
         "  -h, --host H          server host (default $PGGATE_HOST, $PGHOST, else localhost)\n"
         "  -p, --port P          server port (default $PGGATE_PORT, $PGPORT, else 5432)\n"
         "  -d, --dbname D        database name or postgresql://user@host:port/db\n"
         "                        (default $PGDATABASE, else the user name)\n"
         "  -U, --user U          user name (default $PGUSER, $USER, else the login name)\n"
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
         "  -v, --set NAME=VALUE  set a variable (:NAME in commands; ON_ERROR_STOP=1 stops\n"
         "                        a script at its first failed command)\n"
         "  --json                one JSON object per command, one per line\n"
         "  --csv                 results as CSV\n"
         "  -A, --no-align        unaligned output: values separated by |\n"
         "  -t, --tuples-only     rows only, without header and footer\n"
         "  -X, --no-psqlrc       accepted; pgshell reads no start-up file\n"
         "  --help                show this help and leave\n"
         "  --version             show the version and leave\n"
         "\n"
         "  pgshell [OPTION]... [DBNAME [USER]] also takes the database and user in place.\n"
         "\n"
         "Without -c or -f, commands are read from standard input; on a terminal with\n"
         "line editing and history. Type \\? there for the meta-commands.\n"
         "Exit status: 0 when every command succeeded, 1 when one failed, 2 when no\n"
         "connection was made or the command line is wrong.\n";
}

// Returns at the first error with options only partly filled, so a caller must test error before
// using them. Single settings are overwritten by later options, while variables and scripts
// collect in order.
OptionsResult parseOptions(const std::vector<std::string>& given,
                           const std::function<std::optional<std::string>(const char*)>& environment,
                           const std::string& loginName) {
  // Flags written together, as -At, one by one.
  std::vector<std::string> arguments;
  // "-At" becomes "-A" and "-t". Only the value-less letters A, t, X and W are split, so "-p5432"
  // stays whole for the loop below, and long options stay whole because their second dash is not
  // among those letters.
  for (const std::string& argument : given) {
    if (argument.size() > 2 && argument[0] == '-' && argument.find_first_not_of("AtXW", 1) == std::string::npos) {
      for (size_t k = 1; k < argument.size(); ++k) arguments.push_back(std::string("-") + argument[k]);
    } else {
      arguments.push_back(argument);
    }
  }
  OptionsResult result;
  Options& options = result.options;
  // The first of the variables that is set and not empty.
  auto firstOf = [&](std::initializer_list<const char*> names) -> std::pair<const char*, std::string> {
    for (const char* name : names) {
      // An empty variable is passed over like an unset one, so an empty PGGATE_HOST still lets
      // PGHOST answer. The name is returned with the value so that the port error can say which
      // variable was wrong.
      if (std::optional<std::string> value = environment(name); value && !value->empty()) return {name, *value};
    }
    return {nullptr, ""};
  };
  options.host = firstOf({"PGGATE_HOST", "PGHOST"}).second;
  if (options.host.empty()) options.host = "localhost";
  if (auto [variable, port] = firstOf({"PGGATE_PORT", "PGPORT"}); variable) {
    std::optional<int32_t> parsed = parsePort(port);
    if (!parsed) {
      result.error = std::string(variable) + " is not a port number: \"" + port + "\"";
      return result;
    }
    options.port = *parsed;
  }
  options.user = firstOf({"PGUSER", "USER"}).second;
  if (options.user.empty()) options.user = loginName;
  std::string environmentDbname = firstOf({"PGDATABASE"}).second;
  options.password = environment("PGPASSWORD").value_or("");
  bool dbnameGiven = false;
  std::vector<std::string> positional;
  // -d (or the first word in place) may be a URI: what it names wins over
  // the defaults, and options after it win over it.
  auto takeDbname = [&](const std::string& text) -> bool {
    dbnameGiven = true;
    if (!isConnectionUri(text)) {
      options.dbname = text;
      return true;
    }
    UriParts parts = parseConnectionUri(text);
    if (!parts.error.empty()) {
      result.error = parts.error;
      return false;
    }
    if (!parts.host.empty()) options.host = parts.host;
    if (parts.port != 0) options.port = parts.port;
    if (!parts.user.empty()) options.user = parts.user;
    // A URI without a database does not count as naming one, so a word in place, PGDATABASE or the
    // user name can still supply it at the end.
    if (parts.dbname.empty()) {
      dbnameGiven = false;
    } else {
      options.dbname = parts.dbname;
    }
    return true;
  };

  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inlineValue;
    if (name.rfind("--", 0) == 0) {
      // The first '=' ends the name, so "--set=A=b" gives the name "--set" and the value "A=b".
      // "--host=" gives a value that is present but empty, which value() does not treat as
      // missing.
      if (size_t equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    } else if (name.size() > 2 && name[0] == '-' && std::string("hpdUcfv").find(name[1]) != std::string::npos) {
      // A one-letter option with its value attached: -p5432, -Upostgres.
      inlineValue = name.substr(2);
      name = name.substr(0, 2);
    } else if (name.empty() || name[0] != '-') {
      positional.push_back(name);
      continue;
    }
    // The value of an option that takes one: after '=', or the next argument.
    auto value = [&]() -> std::optional<std::string> {
      // Taking the next argument advances the outer loop's i, so that argument is not read again
      // as an option. Call this at most once per option: a second call could swallow another
      // argument.
      if (inlineValue) return inlineValue;
      if (i + 1 < arguments.size()) return arguments[++i];
      result.error = name + " needs a value";
      return std::nullopt;
    };
    // Stores the option's value in `field`; false (the error set) when it has none.
    auto valueInto = [&](auto& field) {
      std::optional<std::string> v = value();
      if (v) field = *v;
      return v.has_value();
    };
    // The option's value as parse reads it; none when it has no value or
    // parse refuses it, the error then `wanted` and the value given.
    auto parsedValue = [&](auto parse, const std::string& wanted) -> decltype(parse(std::string())) {
      // When the value is missing, value() has already set the error, so it is left alone;
      // `wanted` is used only for a value that parse refuses. The result has parse's own optional
      // type, which lets ports, seconds and connect modes share this helper.
      std::optional<std::string> v = value();
      if (!v) return std::nullopt;
      auto parsed = parse(*v);
      if (!parsed) result.error = wanted + ", not \"" + *v + "\"";
      return parsed;
    };
    auto noValue = [&]() {
      // Catches forms such as "--json=yes", where ignoring the value would hide a mistake.
      if (inlineValue) result.error = name + " takes no value";
      return !inlineValue;
    };

    if (name == "--host" || name == "-h") {
      if (!valueInto(options.host)) return result;
    } else if (name == "--port" || name == "-p") {
      std::optional<int32_t> port = parsedValue(parsePort, "--port needs a port number from 1 to 65535");
      if (!port) return result;
      options.port = *port;
    } else if (name == "--dbname" || name == "-d") {
      auto v = value();
      if (!v || !takeDbname(*v)) return result;
    } else if (name == "--user" || name == "-U") {
      if (!valueInto(options.user)) return result;
    } else if (name == "--password-stdin") {
      if (!noValue()) return result;
      options.passwordStdin = true;
    } else if (name == "-W" || name == "--password") {
      if (!noValue()) return result;
      options.passwordPrompt = true;
    } else if (name == "--connect") {
      auto mode = [](const std::string& v) -> std::optional<ConnectMode> {
        if (v == "object") return ConnectMode::Object;
        if (v == "function") return ConnectMode::Function;
        return std::nullopt;
      };
      std::optional<ConnectMode> connectMode = parsedValue(mode, "--connect takes object or function");
      if (!connectMode) return result;
      options.connectMode = *connectMode;
    } else if (name == "--datasource") {
      if (!valueInto(options.dataSource)) return result;
    } else if (name == "--plugin") {
      if (!valueInto(options.pluginPath)) return result;
    } else if (name == "--connect-timeout" || name == "--read-timeout") {
      std::optional<int> seconds =
          parsedValue(parseSeconds, name + " needs a number of seconds from 0 to " + std::to_string(maxTimeoutSeconds));
      if (!seconds) return result;
      (name == "--connect-timeout" ? options.connectTimeoutSeconds : options.readTimeoutSeconds) = *seconds;
    } else if (name == "--json") {
      if (!noValue()) return result;
      // --json, --csv and -A write the same field, so the last one given decides the format.
      options.format = OutputFormat::Json;
    } else if (name == "--csv") {
      if (!noValue()) return result;
      options.format = OutputFormat::Csv;
    } else if (name == "-A" || name == "--no-align") {
      if (!noValue()) return result;
      options.format = OutputFormat::Unaligned;
    } else if (name == "-t" || name == "--tuples-only") {
      if (!noValue()) return result;
      options.tuplesOnly = true;
    } else if (name == "-X" || name == "--no-psqlrc") {
      if (!noValue()) return result;
    } else if (name == "-v" || name == "--set" || name == "--variable") {
      auto v = value();
      if (!v) return result;
      // Splitting at the first '=' lets the value hold more of them: "A=b=c" sets A to "b=c". "A="
      // is accepted with an empty value, while "=b" has no name and is refused.
      size_t equals = v->find('=');
      if (equals == 0 || equals == std::string::npos) {
        result.error = name + " needs NAME=VALUE, not \"" + *v + "\"";
        return result;
      }
      options.variables.emplace_back(v->substr(0, equals), v->substr(equals + 1));
    } else if (name == "-c" || name == "--command") {
      auto v = value();
      if (!v) return result;
      // Commands and files go into one list, so "-c X -f Y -c Z" keeps that order.
      options.scripts.push_back(Script{Script::Kind::Command, *v});
    } else if (name == "-f" || name == "--file") {
      auto v = value();
      if (!v) return result;
      options.scripts.push_back(Script{Script::Kind::File, *v});
    } else if (name == "--help" || name == "-?") {
      if (!noValue()) return result;
      // Only a flag is set and parsing goes on, so a wrong argument after --help is still reported
      // as an error.
      options.help = true;
    } else if (name == "--version" || name == "-V") {
      if (!noValue()) return result;
      options.version = true;
    } else {
      // Quotes the argument rather than `name`, from which an attached "=value" has been cut. No
      // value was taken on this path, so i still points at it.
      result.error = "unknown option \"" + arguments[i] + "\"; see pgshell --help";
      return result;
    }
  }
  // Tested after the loop so that the order of the two flags does not matter.
  if (options.passwordStdin && options.passwordPrompt) {
    result.error = "--password-stdin and --password cannot be used together";
    return result;
  }
  if (positional.size() > 2) {
    result.error = "too many arguments: \"" + positional[2] + "\"; see pgshell --help";
    return result;
  }
  // The first word is used only if no -d named a database. It goes through takeDbname, so it may
  // be a URI as well.
  if (!positional.empty() && !dbnameGiven && !takeDbname(positional[0])) return result;
  if (positional.size() == 2) options.user = positional[1];
  // Has to come after the last assignment to options.user, because the user name is the final
  // fallback for the database.
  if (!dbnameGiven) options.dbname = environmentDbname.empty() ? options.user : environmentDbname;
  return result;
}

}  // namespace pgshell
