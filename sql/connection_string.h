// Connection strings as libpq reads them, with no I/O: key=value words (a
// value in single quotes with \' and \\ inside, or a word whose backslash
// keeps the next byte), or a URI
// postgresql://[user[:password]@][host][:port][,...][/dbname][?key=value&...]
// (postgres:// too; percent-encoded parts; [IPv6] hosts; a host list becomes
// host=a,b and port=p,q). The host runtime and pgshell read them alike.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pgsql {

struct ConnectionKeyword {
  const char* name;         // libpq's keyword
  const char* environment;  // its PG* variable, or null
};
// Every key a connection string may name, in libpq's order (and ours after).
const std::vector<ConnectionKeyword>& connectionKeywords();
// The key named `name`, or null for a name no connection string may use.
const ConnectionKeyword* findConnectionKeyword(std::string_view name);

struct ParsedConnection {
  std::vector<std::pair<std::string, std::string>> keys;  // in the order written
  std::string error;  // libpq's words for what could not be read ("" when all was)
};
ParsedConnection parseConnectionString(const std::string& text);
// True when `text` is a connection string rather than a database name: it
// holds '=' or starts with a URI prefix, as libpq decides for a dbname.
bool isConnectionString(const std::string& text);

}  // namespace pgsql
