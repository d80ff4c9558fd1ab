// Connection strings and URIs of -d and \c, and port numbers of the command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pgshell {

// A port number from 1 to 65535 written in at most five digits; none otherwise.
std::optional<int32_t> parsePortNumber(const std::string& text);

// What a connection string (key=value words) or URI names, read as libpq reads
// it: the host (a list too), port (the first of a list), database and user go
// where pgshell keeps them; every other key rides along to the runtime (a
// port list among them). What it leaves out stays none.
struct ConnectionTarget {
  std::optional<std::string> host, dbname, user, password;
  std::optional<int32_t> port;
  std::vector<std::pair<std::string, std::string>> keys;
  std::string error;  // libpq's words, or why a port cannot be one
};
ConnectionTarget readConnectionString(const std::string& text);

}  // namespace pgshell
