// Parsing of pgshell's command line: one row per option in optionTable, which
// also writes --help.
#include "shell/options.h"

#include "sql/connection_string.h"

#include <cstdlib>
#include <string>

namespace pgshell {

namespace {

// A day is far past any wait a person means; the bound keeps the milliseconds in range.
constexpr int maxTimeoutSeconds = 86400;

// Reads whole seconds from 0 to maxTimeoutSeconds, digits only: no sign, blank or unit. The length
// is checked first, so strtol sees at most 99999 and cannot overflow; the bound then refuses 86401
// to 99999. As the length counts leading zeros, 00030 is 30 but 000030 is refused.
std::optional<int> parseSeconds(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long seconds = std::strtol(text.c_str(), nullptr, 10);
  if (seconds > maxTimeoutSeconds) return std::nullopt;
  return static_cast<int>(seconds);
}

// What the handlers work on while the command line is read.
struct Parse {
  // Borrowed from parseOptions, so whatever a handler stores is at once in the result that is
  // returned.
  OptionsResult& result;
  // True once a database name has been taken. While it is false, parseOptions still turns to the
  // first word in place, then to PGDATABASE, then to the user name.
  bool dbnameGiven = false;

  Options& options() { return result.options; }
  // Returns false so that a handler can set the error and leave in one return statement.
  bool fail(std::string error) {
    result.error = std::move(error);
    return false;
  }
  // A value `parse` refused: the error says what was wanted and what was given.
  bool refuse(const std::string& wanted, const std::string& value) {
    // For --port abc this gives: --port needs a port number from 1 to 65535, not "abc".
    return fail(wanted + ", not \"" + value + "\"");
  }

  // -d (or the first word in place) may be a connection string or URI, as
  // psql takes one: what it names wins over the defaults, and options after
  // it win over it; its other keys (sslmode, target_session_attrs, ...) go
  // to the runtime as they are.
  bool takeDbname(const std::string& text) {
    // Set ahead of the outcome and taken back below when a connection string names no database.
    dbnameGiven = true;
    if (!pgsql::isConnectionString(text)) {
      options().dbname = text;
      return true;
    }
    ConnectionTarget target = readConnectionString(text);
    if (!target.error.empty()) return fail(target.error);
    // A password in the command line is seen by every process: refused.
    if (target.password)
      return fail(
          "a password in the connection string is refused (it would show in the process "
          "list); use -W, --password-stdin, PGPASSWORD or the password file");
    // Only the parts the string names are stored; the others keep what the environment or an
    // earlier option gave.
    if (target.host) options().host = *target.host;
    if (target.port) options().port = *target.port;
    if (target.user) options().user = *target.user;
    // Keys are appended, so those of a second -d join the ones of the first.
    for (auto& pair : target.keys) options().connectionKeys.push_back(pair);
    // A string without a database, as host=db1 user=app, counts as no name given, so the first
    // word in place or the defaults can still supply one.
    if (!target.dbname || target.dbname->empty()) {
      dbnameGiven = false;
    } else {
      options().dbname = *target.dbname;
    }
    return true;
  }
};

// None refuses a value, even an empty one as in --csv=; Text demands one, attached or as the next
// argument.
enum class ValueKind { None, Text };

// One option: its spellings, whether it takes a value, how --help shows it,
// and what it does. A handler answers false with the error set.
struct OptionRow {
  const char* longName;   // "--host"; null for a one-letter option alone
  const char* shortName;  // "-h"; null when there is none
  const char* alias;      // a third spelling that --help leaves out, or null
  ValueKind value;
  // Matters only for flags without a value: splitGroupedFlags lets a letter that takes a value
  // into a group whatever this says.
  bool groups;          // a flag that may be written together with others, as -At
  const char* section;  // the --help heading it is listed under
  const char* label;    // its --help label; null: not listed
  const char* help;     // its --help text, lines separated by '\n'
  // A plain function pointer, so a handler is a lambda without captures and reaches its state
  // through parse alone. It gets the name as typed, so that an error can repeat the spelling used,
  // -v or --set.
  bool (*apply)(Parse& parse, const std::string& name, const std::string& value);
};

// Each heading is one array shared by its rows, so that usageText can tell sections apart by
// address.
const char connection[] = "Connection:";
const char commands[] = "Commands and output:";

// There is a single format field, so of several such flags the last one wins: --csv -A gives
// unaligned output.
bool setOutput(Parse& parse, OutputFormat format) {
  parse.options().format = format;
  return true;
}

// findOption searches the rows in order and usageText prints them in order, so an option is known
// to both from its one row. A new row belongs beside the others of its section, with spellings no
// other row uses, as the first match is taken.
const OptionRow optionTable[] = {
    {"--host", "-h", nullptr, ValueKind::Text, false, connection, "-h, --host H",
     "server host (default $PGGATE_HOST, $PGHOST, else localhost)",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().host = v;
       return true;
     }},
    {"--port", "-p", nullptr, ValueKind::Text, false, connection, "-p, --port P",
     "server port (default $PGGATE_PORT, $PGPORT, else 5432)",
     [](Parse& p, const std::string&, const std::string& v) {
       std::optional<int32_t> port = parsePortNumber(v);
       if (!port) return p.refuse("--port needs a port number from 1 to 65535", v);
       p.options().port = *port;
       return true;
     }},
    {"--dbname", "-d", nullptr, ValueKind::Text, false, connection, "-d, --dbname D",
     "database name or postgresql://user@host:port/db\n(default $PGDATABASE, else the user name)",
     [](Parse& p, const std::string&, const std::string& v) { return p.takeDbname(v); }},
    {"--user", "-U", nullptr, ValueKind::Text, false, connection, "-U, --user U",
     "user name (default $PGUSER, $USER, else the login name)",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().user = v;
       return true;
     }},
    {"--password-stdin", nullptr, nullptr, ValueKind::None, false, connection, "--password-stdin",
     "read the password from the first line of standard input",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().passwordStdin = true;
       return true;
     }},
    {"--password", "-W", nullptr, ValueKind::None, true, connection, "-W, --password",
     "ask for the password on the terminal, without echo",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().passwordPrompt = true;
       return true;
     }},
    {"--no-password", "-w", nullptr, ValueKind::None, true, connection, "-w, --no-password",
     "never ask for a password (a server that wants one refuses the login)",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().noPassword = true;
       return true;
     }},
    {"--connect", nullptr, nullptr, ValueKind::Text, false, connection, "--connect object|function",
     "connect with a PostgreSQLDatabase object (default) or\nwith OpenPostgreSQLDatabase",
     [](Parse& p, const std::string&, const std::string& v) {
       // The words are matched exactly, so Object or an empty value is refused.
       if (v == "object") {
         p.options().connectMode = ConnectMode::Object;
       } else if (v == "function") {
         p.options().connectMode = ConnectMode::Function;
       } else {
         return p.refuse("--connect takes object or function", v);
       }
       return true;
     }},
    {"--datasource", nullptr, nullptr, ValueKind::Text, false, connection, "--datasource NAME",
     "reopen a stored data source instead",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().dataSource = v;
       return true;
     }},
    {"--plugin", nullptr, nullptr, ValueKind::Text, false, connection, "--plugin PATH",
     "the plugin to load (default $PGPLUGIN_PATH, else the installed one)",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().pluginPath = v;
       return true;
     }},
    {"--connect-timeout", nullptr, nullptr, ValueKind::Text, false, connection,
     "--connect-timeout S",
     "give up a login the server has not finished in S seconds\n"
     "(default 30; 0 waits without limit)",
     [](Parse& p, const std::string& name, const std::string& v) {
       // 0 passes parseSeconds and is stored like any other number; the help text gives it the
       // meaning of no limit.
       std::optional<int> seconds = parseSeconds(v);
       if (!seconds) {
         return p.refuse(
             name + " needs a number of seconds from 0 to " + std::to_string(maxTimeoutSeconds), v);
       }
       p.options().connectTimeoutSeconds = *seconds;
       return true;
     }},
    {"--string-literals", nullptr, nullptr, ValueKind::Text, false, connection,
     "--string-literals M",
     "how plain '...' literals are read: standard (the default, as psql:\n"
     "by the server's standard_conforming_strings) or backslash (with\n"
     "backslash escapes, as a server with it off); default $PGSTRINGLITERALS",
     [](Parse& p, const std::string&, const std::string& v) {
       if (v != "standard" && v != "backslash")
         return p.refuse("--string-literals takes standard or backslash", v);
       p.options().stringLiterals = v;
       return true;
     }},
    {"--read-timeout", nullptr, nullptr, ValueKind::Text, false, connection, "--read-timeout S",
     "give up when a connected server sends nothing for S seconds\n"
     "while an answer is awaited (default 0: without limit)",
     [](Parse& p, const std::string& name, const std::string& v) {
       std::optional<int> seconds = parseSeconds(v);
       if (!seconds) {
         return p.refuse(
             name + " needs a number of seconds from 0 to " + std::to_string(maxTimeoutSeconds), v);
       }
       p.options().readTimeoutSeconds = *seconds;
       return true;
     }},
    {"--command", "-c", nullptr, ValueKind::Text, false, commands, "-c COMMAND",
     "run COMMAND (SQL or a meta-command); may be repeated",
     [](Parse& p, const std::string&, const std::string& v) {
       // -c and -f fill one list, so their order on the command line is kept: -c A -f B -c C gives
       // three scripts in that order.
       p.options().scripts.push_back(Script{Script::Kind::Command, v});
       return true;
     }},
    {"--file", "-f", nullptr, ValueKind::Text, false, commands, "-f FILE",
     "run the commands in FILE",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().scripts.push_back(Script{Script::Kind::File, v});
       return true;
     }},
    {"--set", "-v", "--variable", ValueKind::Text, false, commands, "-v, --set NAME=VALUE",
     "set a variable (:NAME in commands; ON_ERROR_STOP=1 stops\n"
     "a script at its first failed command)",
     [](Parse& p, const std::string& name, const std::string& v) {
       // The first = ends the name, so A=b=c sets A to b=c, and A= sets it to an empty text. A
       // alone and =b are refused.
       size_t equals = v.find('=');
       if (equals == 0 || equals == std::string::npos) {
         return p.refuse(name + " needs NAME=VALUE", v);
       }
       p.options().variables.emplace_back(v.substr(0, equals), v.substr(equals + 1));
       return true;
     }},
    {"--json", nullptr, nullptr, ValueKind::None, false, commands, "--json",
     "one JSON object per command, one per line",
     [](Parse& p, const std::string&, const std::string&) {
       return setOutput(p, OutputFormat::Json);
     }},
    {"--csv", nullptr, nullptr, ValueKind::None, false, commands, "--csv", "results as CSV",
     [](Parse& p, const std::string&, const std::string&) {
       return setOutput(p, OutputFormat::Csv);
     }},
    {"--no-align", "-A", nullptr, ValueKind::None, true, commands, "-A, --no-align",
     "unaligned output: values separated by |",
     [](Parse& p, const std::string&, const std::string&) {
       return setOutput(p, OutputFormat::Unaligned);
     }},
    {"--html", "-H", nullptr, ValueKind::None, true, commands, "-H, --html",
     "HTML table output",
     [](Parse& p, const std::string&, const std::string&) {
       return setOutput(p, OutputFormat::Html);
     }},
    {"--tuples-only", "-t", nullptr, ValueKind::None, true, commands, "-t, --tuples-only",
     "rows only, without header and footer",
     [](Parse& p, const std::string&, const std::string&) {
       // Kept apart from the format, so the two may be given in either order: -t --csv and --csv
       // -t store the same.
       p.options().tuplesOnly = true;
       return true;
     }},
    {"--quiet", "-q", nullptr, ValueKind::None, true, commands, "-q, --quiet",
     "no command tags or other informational lines, as psql -q",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().quiet = true;
       return true;
     }},
    {"--no-psqlrc", "-X", nullptr, ValueKind::None, true, commands, "-X, --no-psqlrc",
     "read no start-up file ($PSQLRC, else ~/.psqlrc-MAJOR or ~/.psqlrc)",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().noStartupFile = true;
       return true;
     }},
    {"--single-transaction", "-1", nullptr, ValueKind::None, true, commands,
     "-1, --single-transaction", "run every -c and -f in one transaction",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().singleTransaction = true;
       return true;
     }},
    {"--expanded", "-x", nullptr, ValueKind::None, true, commands, "-x, --expanded",
     "expanded output: one line per column",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().expanded = true;
       return true;
     }},
    {"--pset", "-P", nullptr, ValueKind::Text, false, commands, "-P, --pset NAME[=VALUE]",
     "a print setting, as \\pset NAME VALUE",
     [](Parse& p, const std::string&, const std::string& v) {
       // Unlike --set, the value may be left out: border=2 stores border with 2, expanded stores
       // the name with no value, and null= stores an empty value, which is not the same as none.
       // An empty argument and =2 are refused.
       const size_t equals = v.find('=');
       if (equals == 0 || v.empty()) return p.refuse("--pset needs NAME[=VALUE]", v);
       if (equals == std::string::npos) {
         p.options().printSettings.emplace_back(v, std::nullopt);
       } else {
         p.options().printSettings.emplace_back(v.substr(0, equals), v.substr(equals + 1));
       }
       return true;
     }},
    {"--field-separator", "-F", nullptr, ValueKind::Text, false, commands,
     "-F, --field-separator S", "the unaligned field separator (default |)",
     [](Parse& p, const std::string&, const std::string& v) {
       // -F and -R are short forms of -P with fieldsep and recordsep and share its list, so the
       // order among the three is kept. The separator is stored whole, so it may itself be an =
       // sign.
       p.options().printSettings.emplace_back("fieldsep", v);
       return true;
     }},
    {"--record-separator", "-R", nullptr, ValueKind::Text, false, commands,
     "-R, --record-separator S", "the unaligned record separator (default a line end)",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().printSettings.emplace_back("recordsep", v);
       return true;
     }},
    {"--output", "-o", nullptr, ValueKind::Text, false, commands, "-o, --output FILE",
     "results to FILE, as \\o FILE",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().outputFile = v;
       return true;
     }},
    {"--log-file", "-L", nullptr, ValueKind::Text, false, commands, "-L, --log-file FILE",
     "each query and its result to FILE as well",
     [](Parse& p, const std::string&, const std::string& v) {
       p.options().logFile = v;
       return true;
     }},
    {"--echo-all", "-a", nullptr, ValueKind::None, true, commands, "-a, --echo-all",
     "show each line of a script as it is read (ECHO=all)",
     [](Parse& p, const std::string&, const std::string&) {
       // The echo, step and single-line flags are short forms of -v: they add to the same list of
       // variables in command-line order, so -a -e leaves two ECHO entries, all and then queries.
       p.options().variables.emplace_back("ECHO", "all");
       return true;
     }},
    {"--echo-queries", "-e", nullptr, ValueKind::None, true, commands, "-e, --echo-queries",
     "show each query before it is sent (ECHO=queries)",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().variables.emplace_back("ECHO", "queries");
       return true;
     }},
    {"--echo-errors", "-b", nullptr, ValueKind::None, true, commands, "-b, --echo-errors",
     "show each failed query on standard error (ECHO=errors)",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().variables.emplace_back("ECHO", "errors");
       return true;
     }},
    {"--echo-hidden", "-E", nullptr, ValueKind::None, true, commands, "-E, --echo-hidden",
     "show the queries meta-commands send (ECHO_HIDDEN=on)",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().variables.emplace_back("ECHO_HIDDEN", "on");
       return true;
     }},
    {"--single-step", "-s", nullptr, ValueKind::None, true, commands, "-s, --single-step",
     "ask before each query is sent (SINGLESTEP=on)",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().variables.emplace_back("SINGLESTEP", "on");
       return true;
     }},
    {"--single-line", "-S", nullptr, ValueKind::None, true, commands, "-S, --single-line",
     "a line end ends a query, as ';' does (SINGLELINE=on)",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().variables.emplace_back("SINGLELINE", "on");
       return true;
     }},
    {"--list", "-l", nullptr, ValueKind::None, true, commands, "-l, --list",
     "list the databases (\\l) and leave",
     [](Parse& p, const std::string&, const std::string&) {
       // Only noted here; parseOptions puts \l in place of the scripts once all arguments are
       // read, so -l may stand before or after a -c.
       p.options().listDatabases = true;
       return true;
     }},
    {"--help", "-?", nullptr, ValueKind::None, false, commands, "--help",
     "show this help and leave",
     [](Parse& p, const std::string&, const std::string&) {
       // Only a mark for the caller: the parse goes on, and a wrong argument further on still ends
       // it with an error.
       p.options().help = true;
       return true;
     }},
    {"--version", "-V", nullptr, ValueKind::None, false, commands, "--version",
     "show the version and leave",
     [](Parse& p, const std::string&, const std::string&) {
       p.options().version = true;
       return true;
     }},
};

// A spelling must match in full, so --hos does not find --host. An unknown name gives null;
// otherwise the pointer stays valid for the whole run, as the table is static.
const OptionRow* findOption(const std::string& name) {
  for (const OptionRow& row : optionTable) {
    for (const char* spelling : {row.longName, row.shortName, row.alias}) {
      if (spelling != nullptr && name == spelling) return &row;
    }
  }
  return nullptr;
}

// The one-letter option of this letter, or none.
const OptionRow* findShort(char letter) { return findOption(std::string("-") + letter); }

// Flags written together, as -At, one by one, as getopt reads them: a letter
// that takes a value ends the group, the rest of it (-Upostgres) or the next
// argument (-Atc TEXT) being the value.
std::vector<std::string> splitGroupedFlags(const std::vector<std::string>& given) {
  std::vector<std::string> arguments;
  for (const std::string& argument : given) {
    std::vector<std::string> split;
    // Only a single dash with at least two characters after it can be a group; -h and --host pass
    // through as they are.
    bool grouped = argument.size() > 2 && argument[0] == '-' && argument[1] != '-';
    for (size_t k = 1; grouped && k < argument.size(); ++k) {
      const OptionRow* row = findShort(argument[k]);
      // One letter that neither groups nor takes a value spoils the whole argument: -AV is passed
      // on unsplit, and parseOptions then refuses it as an unknown option.
      grouped = row != nullptr && (row->groups || row->value == ValueKind::Text);
      if (!grouped) break;
      split.push_back(std::string("-") + argument[k]);
      // -Atcfoo becomes -A, -t, -c and foo; -Atc becomes -A, -t and -c, which leaves the next
      // argument to be the value. Without the break the letters of the value would be read as
      // flags.
      if (row->value == ValueKind::Text) {
        if (k + 1 < argument.size()) split.push_back(argument.substr(k + 1));
        break;
      }
    }
    if (!grouped || split.size() < 2) {
      arguments.push_back(argument);
      continue;
    }
    arguments.insert(arguments.end(), split.begin(), split.end());
  }
  return arguments;
}

// The defaults the environment gives, before any option is read; false with
// the error set for a port variable that is no port.
bool takeEnvironment(Parse& parse,
                     const std::function<std::optional<std::string>(const char*)>& environment,
                     const std::string& loginName, std::string& environmentDbname) {
  // These go straight into the options that the handlers later overwrite, which is what lets the
  // command line win over the environment.
  Options& options = parse.options();
  // The first of the variables that is set and not empty.
  auto firstOf = [&](std::initializer_list<const char*> names) {
    // The variable's name comes back with its value, so that the port error can say which one was
    // wrong; a null name means none of them was set.
    for (const char* name : names) {
      std::optional<std::string> value = environment(name);
      if (value && !value->empty()) return std::pair<const char*, std::string>(name, *value);
    }
    return std::pair<const char*, std::string>(nullptr, "");
  };
  options.host = firstOf({"PGGATE_HOST", "PGHOST"}).second;
  if (options.host.empty()) options.host = "localhost";
  // A bad PGGATE_PORT is an error, not a reason to try PGPORT. With neither set, the port keeps
  // the value Options starts with.
  if (auto [variable, port] = firstOf({"PGGATE_PORT", "PGPORT"}); variable) {
    std::optional<int32_t> parsed = parsePortNumber(port);
    if (!parsed)
      return parse.fail(std::string(variable) + " is not a port number: \"" + port + "\"");
    options.port = *parsed;
  }
  options.user = firstOf({"PGUSER", "USER"}).second;
  if (options.user.empty()) options.user = loginName;
  // Handed back rather than stored, because whether it is needed is known only after all options
  // and words are read.
  environmentDbname = firstOf({"PGDATABASE"}).second;
  // An unset variable and an empty one both end up as an empty password.
  options.password = environment("PGPASSWORD").value_or("");
  return true;
}

}  // namespace

std::string usageText() {
  std::string text =
      "Usage: pgshell [OPTION]...\n"
      "A terminal SQL client for PostgreSQL through the database plugin.\n";
  // Labels up to 20 columns share their first line with the help text, which
  // starts at column 24; a longer label has a line of its own.
  const std::string indent(24, ' ');
  const char* section = nullptr;
  for (const OptionRow& row : optionTable) {
    if (row.label == nullptr) continue;
    // The pointers are compared, not the texts. A heading is written at each change, so the rows
    // of a section must stand together or its heading would appear twice.
    if (row.section != section) {
      section = row.section;
      text += std::string("\n") + section + "\n";
    }
    // With its two leading blanks, "-h, --host H" is 14 characters long and gets 10 more blanks to
    // reach column 24. "-1, --single-transaction" comes to 26, over the limit of 22, so its help
    // starts on the next line.
    std::string label = std::string("  ") + row.label;
    text +=
        label.size() <= 22 ? label + std::string(24 - label.size(), ' ') : label + "\n" + indent;
    // Each line break in the help text is followed by the indent, which keeps continued lines in
    // the help column.
    for (char c : std::string(row.help)) text += c == '\n' ? "\n" + indent : std::string(1, c);
    text += "\n";
  }
  return text +
         "\n"
         "  pgshell [OPTION]... [DBNAME [USER]] also takes the database and user in place.\n"
         "\n"
         "Without -c or -f, commands are read from standard input; on a terminal with\n"
         "line editing and history. Type \\? there for the meta-commands.\n"
         "Exit status: 0 when every command succeeded, 1 when one failed, 2 when no\n"
         "connection was made or the command line is wrong.\n";
}

// Works in a fixed order: the environment, the options from left to right, the words in place,
// then the defaults that depend on all of these. The first failure ends it with error set and the
// options only partly filled, so a caller must look at error before using them.
OptionsResult parseOptions(
    const std::vector<std::string>& given,
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::string& loginName) {
  OptionsResult result;
  Parse parse{result};
  std::string environmentDbname;
  if (!takeEnvironment(parse, environment, loginName, environmentDbname)) return result;

  const std::vector<std::string> arguments = splitGroupedFlags(given);
  std::vector<std::string> positional;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    // Optional rather than just empty, since --host= gives an empty value while --host alone takes
    // the next argument.
    std::optional<std::string> inlineValue;
    // An empty argument counts as a word in place, not as an option.
    if (name.empty() || name[0] != '-') {
      positional.push_back(name);
      continue;
    }
    if (name.rfind("--", 0) == 0) {
      // Cut at the first =, so --set=A=b leaves the name --set with the value A=b.
      if (size_t equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    } else if (const OptionRow* row = findShort(name.size() > 2 ? name[1] : '\0');
               row != nullptr && row->value == ValueKind::Text) {
      // A one-letter option with its value attached: -p5432, -Upostgres.
      inlineValue = name.substr(2);
      name = name.substr(0, 2);
    }
    const OptionRow* row = findOption(name);
    if (row == nullptr) {
      // Quotes the argument in full, with any value that was cut from the name.
      result.error = "unknown option \"" + arguments[i] + "\"; see pgshell --help";
      return result;
    }
    std::string value;
    if (row->value == ValueKind::None) {
      if (inlineValue) {
        result.error = name + " takes no value";
        return result;
      }
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < arguments.size()) {
      // The next argument is the value even if it begins with a dash, as in -F -; stepping i keeps
      // it from being read again as an option.
      value = arguments[++i];
    } else {
      result.error = name + " needs a value";
      return result;
    }
    if (!row->apply(parse, name, value)) return result;
  }

  Options& options = result.options;
  // Checked after the loop, so the order of the two flags makes no difference.
  if (options.passwordStdin && options.passwordPrompt) {
    result.error = "--password-stdin and --password cannot be used together";
    return result;
  }
  if (positional.size() > 2) {
    result.error = "too many arguments: \"" + positional[2] + "\"; see pgshell --help";
    return result;
  }
  // The words in place are read after all the options, so a connection string here replaces the
  // host, port and user that options gave, wherever they stood. It is read only while no database
  // name has been taken.
  if (!positional.empty() && !parse.dbnameGiven && !parse.takeDbname(positional[0])) return result;
  // Comes after takeDbname, so that this word also wins over a user named in the connection
  // string.
  if (positional.size() == 2) options.user = positional[1];
  // Has to come last, because the fallback is the final user name: with -U app and no PGDATABASE
  // the database is app.
  if (!parse.dbnameGiven)
    options.dbname = environmentDbname.empty() ? options.user : environmentDbname;
  // -l lists the databases in place of any command.
  if (options.listDatabases) options.scripts = {Script{Script::Kind::Command, "\\l"}};
  return result;
}

}  // namespace pgshell
