// postgresql:// URIs and port numbers of pgshell's command line.
#include "shell/connection_uri.h"

#include <cctype>
#include <cstdlib>

namespace pgshell {

namespace {

// %XX escapes of a URI part decoded; none for a broken escape.
std::optional<std::string> percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The length test comes first, so text[i + 1] and text[i + 2] exist when they are read: "%4"
    // at the end of the text gives none. Both digits are checked here because std::stoi below
    // would throw on "zz" and would take "4z" as 4.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    // Skips the two digits; the loop's own ++i steps past the second one, so in "%41b" the next
    // character read is 'b'.
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<int32_t> parsePortNumber(const std::string& text) {
  // At most five digits keep the value at 99999 or less, so strtol cannot overflow. Leading zeros
  // count too: "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    // strtol alone would take leading blanks and a sign and stop quietly at trailing text, so
    // "80x" would pass as 80.
    if (c < '0' || c > '9') return std::nullopt;
  }
  long port = std::strtol(text.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<int32_t>(port);
}

bool isConnectionUri(const std::string& text) {
  // rfind with position 0 looks at the start of the text alone, which makes it a prefix test. Case
  // counts.
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

UriParts parseConnectionUri(const std::string& text) {
  UriParts parts;
  // Needs a text that isConnectionUri accepts: without "://" the find gives npos, and npos + 3
  // wraps round to 2.
  std::string rest = text.substr(text.find("://") + 3);
  // Parameters after '?' are not taken: say so rather than drop them.
  if (rest.find('?') != std::string::npos) {
    parts.error = "connection URI parameters (after '?') are not supported";
    return parts;
  }
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  // The last '@' ends the user, so an unescaped '@' before it stays part of the name.
  if (size_t at = authority.rfind('@'); at != std::string::npos) {
    std::string user = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // A password in the command line is seen by every process: refused.
    if (user.find(':') != std::string::npos) {
      parts.error = "a password in the connection URI is refused (it would show in the process list); "
                    "use -W, --password-stdin or PGPASSWORD";
      return parts;
    }
    // Decoded after the splitting, so an escaped separator is plain data: "a%40b@host" gives the
    // user "a@b" and the host "host".
    std::optional<std::string> decoded = percentDecoded(user);
    if (!decoded) {
      parts.error = "broken %-escape in the user of the connection URI";
      return parts;
    }
    parts.user = *decoded;
  }
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      parts.error = "unclosed [ in the host of the connection URI";
      return parts;
    }
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:5433" has close at
    // 4, which gives the host "::1" and the port "5433".
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.find(':'); colon != std::string::npos) {
    parts.host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  } else {
    parts.host = authority;
  }
  // An empty port, as in "host:" or "host", leaves parts.port at 0.
  if (!port.empty()) {
    std::optional<int32_t> parsed = parsePortNumber(port);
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

}  // namespace pgshell
