// psql's own variables (AUTOCOMMIT, ECHO, DBNAME, ...): the values a session
// starts with, what \set may give them and what \unset leaves, in psql's words.
// Pure: no runtime, no terminal.
#pragma once
#include <optional>
#include <string>

#include "shell/variables.h"

namespace pgshell {

// The settings' start values: AUTOCOMMIT on, ECHO none, PROMPT1 ... as psql
// has them before its command line is read.
void setStartValues(Variables& variables);

// What the connection tells, under psql's names (DBNAME, HOST, PORT, USER,
// ENCODING, SERVER_VERSION_NAME, SERVER_VERSION_NUM, VERSION*).
struct ConnectionFacts {
  std::string database;
  std::string host;
  std::string port;
  std::string user;
  std::string encoding;           // the client encoding (UTF8)
  std::string serverVersionName;  // server_version: "15.4 (Debian ...)"
  std::string serverVersionNum;   // server_version_num: "150004"
  std::string versionText;        // version(): "PostgreSQL 15.4 on ..."
};
// Sets them; a fact not known (empty) leaves its variable as it is.
void setConnectionVariables(Variables& variables, const ConnectionFacts& facts);

// \set NAME VALUE: the value kept (a boolean's empty value reads as on), or
// psql's error text, when the variable is one of psql's settings and takes
// no such value; the variable then keeps its value.
struct VariableAssignment {
  std::string value;
  std::string error;  // empty: taken
};
[[nodiscard]] VariableAssignment assignVariable(const std::string& name, const std::string& value);

// \unset NAME: the value a setting falls back to; none when the variable goes.
[[nodiscard]] std::optional<std::string> valueAfterUnset(const std::string& name);

// A name \set takes: letters, digits, '_' and bytes beyond ASCII.
[[nodiscard]] bool isVariableName(const std::string& name);

}  // namespace pgshell
