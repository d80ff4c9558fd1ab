// Reading a connection string or URI into what pgshell keeps of it.
#include "shell/connection_string.h"

#include <cstdlib>

#include "sql/connection_string.h"

namespace pgshell {

// Sorts the keys of a parsed connection string into the fields the shell keeps, and passes the
// rest on in their order. The syntax is left to pgsql::parseConnectionString, the port range to
// parsePortNumber. Reading stops at the first error with earlier fields already filled, so error
// must be checked before the rest is used.
std::optional<int32_t> parsePortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Five digits at most give 99999, which fits a long, so strtol cannot overflow.
  long port = std::strtol(text.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<int32_t>(port);
}

ConnectionTarget readConnectionString(const std::string& text) {
  ConnectionTarget target;
  pgsql::ParsedConnection parsed = pgsql::parseConnectionString(text);
  if (!parsed.error.empty()) {
    target.error = parsed.error;
    return target;
  }
  for (auto& [key, value] : parsed.keys) {
    if (key == "host") {
      target.host = value;
    } else if (key == "dbname") {
      target.dbname = value;
    } else if (key == "user") {
      target.user = value;
    } else if (key == "password") {
      target.password = value;
    } else if (key == "port") {
      // A list keeps its first port as the session's and goes along whole.
      const std::string first = value.substr(0, value.find(','));
      std::optional<int32_t> port = parsePortNumber(first);
      if (!port || (value.find(',') != std::string::npos && first.empty())) {
        target.error = "invalid port number: \"" + value + "\"";
        return target;
      }
      target.port = port;
      // For "5432,5433" port becomes 5432 and keys gets the whole list; a single port is not added
      // to keys.
      if (value.find(',') != std::string::npos) target.keys.emplace_back(key, value);
    } else {
      target.keys.emplace_back(key, value);
    }
  }
  return target;
}

}  // namespace pgshell
