// postgresql:// URIs and port numbers of pgshell's command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace pgshell {

// A port number from 1 to 65535 written in at most five digits; none otherwise.
std::optional<int32_t> parsePortNumber(const std::string& text);

// What a postgresql:// (or postgres://) URI names; fields it leaves out stay
// empty (port 0). An error for what is no such URI or carries a password.
struct UriParts {
  std::string user, host, dbname;
  int32_t port = 0;
  std::string error;
};
bool isConnectionUri(const std::string& text);
UriParts parseConnectionUri(const std::string& text);

}  // namespace pgshell
