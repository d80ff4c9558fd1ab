// The command line of pgshell and the defaults it takes from the environment.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/connection_string.h"
#include "shell/session.h"

namespace pgshell {

enum class ConnectMode { Object, Function };

// A -c command or an -f file, in the order given.
struct Script {
  enum class Kind { Command, File };
  Kind kind;
  std::string text;
};

struct Options {
  std::string host;
  int32_t port = 5432;
  std::string dbname;
  std::string user;
  bool passwordStdin = false;
  bool passwordPrompt = false;  // -W: ask on the terminal before connecting
  ConnectMode connectMode = ConnectMode::Object;
  std::optional<std::string> dataSource;
  std::string pluginPath;          // empty: $PGPLUGIN_PATH, else the installed plugin
  int connectTimeoutSeconds = 30;  // startup and authentication together; 0: no limit
  int readTimeoutSeconds = 0;      // a silent server after login; 0: no limit
  std::string stringLiterals;      // "standard" or "backslash"; empty: the default
  OutputFormat format = OutputFormat::Aligned;
  bool tuplesOnly = false;                                     // -t
  bool quiet = false;                                          // -q
  std::vector<std::pair<std::string, std::string>> variables;  // -v NAME=VALUE, in order
  std::string password;                                        // $PGPASSWORD, when set
  // Keys of a -d connection string beyond host, port, database and user, in order.
  std::vector<std::pair<std::string, std::string>> connectionKeys;
  std::vector<Script> scripts;
  // psql's options for the run as a whole.
  bool singleTransaction = false;  // -1: every -c and -f in one transaction
  bool expanded = false;           // -x
  bool noPassword = false;         // -w: never ask for a password
  bool listDatabases = false;      // -l: \l, then leave
  bool noStartupFile = false;      // -X: no ~/.psqlrc
  // -P NAME=VALUE, -F SEP (fieldsep), -R SEP (recordsep): print settings, in order.
  // A setting without "=VALUE" has no value, as \pset NAME.
  std::vector<std::pair<std::string, std::optional<std::string>>> printSettings;
  std::string outputFile;  // -o FILE: results there, as \o FILE
  std::string logFile;     // -L FILE: each query and its result there too
  bool help = false;
  bool version = false;
};

struct OptionsResult {
  Options options;
  std::string error;  // empty on success
};

// Reads the arguments after the program name. `environment` answers a
// variable's value or none: the host from $PGGATE_HOST, else $PGHOST; the
// port from $PGGATE_PORT, else $PGPORT; the user from $PGUSER, else $USER,
// else `loginName`; the database from $PGDATABASE, else the user name; the
// password from $PGPASSWORD. A database name written as a connection string
// or URI ("host=h sslmode=require", postgresql://user@host:port/db?key=value)
// sets what it names.
OptionsResult parseOptions(
    const std::vector<std::string>& arguments,
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::string& loginName = "");

// The text of --help.
std::string usageText();

}  // namespace pgshell
