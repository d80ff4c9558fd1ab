// Hints for failed connections.
#include "shell/connect_hint.h"

#include <algorithm>
#include <cctype>

namespace pgshell {

namespace {
// Turns the text of a failed connection into advice by searching it for known phrases in any
// letter case. connectHint tries the phrases in order and the first match decides; a text with
// none of them gets no hint. asksForPassword is a separate test that covers both a missing and a
// rejected password.
bool contains(std::string text, std::string piece) {
  auto lower = [](std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(std::move(text)).find(lower(std::move(piece))) != std::string::npos;
}
}  // namespace

bool asksForPassword(const std::string& message) {
  return contains(message, "no password supplied") ||
         contains(message, "password authentication failed");
}

std::optional<std::string> connectHint(const std::string& message, const std::string& host,
                                       int32_t port) {
  std::string where = host + " port " + std::to_string(port);
  if (contains(message, "Invalid port or host") || contains(message, "Socket timed out") ||
      contains(message, "connection refused")) {
    return "nothing answered at " + where +
           ". Is the server running? For the development server run scripts/devdb.sh start "
           "and use the host and port it prints (or export them as PGGATE_HOST and PGGATE_PORT).";
  }
  if (contains(message, "unsupported frontend protocol")) {
    return "the server at " + where +
           " speaks a newer protocol than this plugin (1.0). Connect through pggate, the gateway "
           "in front of it: scripts/devdb.sh start runs one.";
  }
  if (contains(message, "no password supplied")) {
    return "the server wants a password: give it with --password-stdin or -W.";
  }
  if (contains(message, "password authentication failed")) {
    return "the server did not accept the password for this user.";
  }
  // Matches the text connectDatabase fills in when the runtime left no error, so the two wordings
  // must change together.
  if (contains(message, "OpenPostgreSQLDatabase made no connection")) {
    return "that method gives no reason; --connect object shows the plugin's message.";
  }
  return std::nullopt;
}

}  // namespace pgshell
