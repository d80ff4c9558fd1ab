// The server's reason for a failed login, with the upstream's address taken out.
#include "gateway/login_error.h"

#include <string_view>

namespace pggate {
namespace {

const char generic[] = "could not connect to the server";

// The head libpq puts before each attempt's reason, up to and with "failed: ".
bool dropAttemptHead(std::string_view& line) {
  constexpr std::string_view oldHead = "could not connect to server: ";  // libpq before 14
  if (line.compare(0, oldHead.size(), oldHead) == 0) {
    line.remove_prefix(oldHead.size());
    return true;
  }
  constexpr std::string_view failed = "failed: ";
  for (std::string_view head :
       {"connection to server at \"", "connection to server on socket \""}) {
    if (line.compare(0, head.size(), head) != 0) continue;
    const std::size_t at = line.find(failed);
    if (at == std::string_view::npos) return false;
    line.remove_prefix(at + failed.size());
    return true;
  }
  return true;
}

// libpq's follow-up lines that only say where it tried.
bool namesTheUpstream(std::string_view line) {
  for (std::string_view piece :
       {"Is the server running", "TCP/IP connections on port", "could not translate host name"}) {
    if (line.find(piece) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string loginErrorForClient(const char* libpqText) {
  std::string_view text = libpqText != nullptr ? libpqText : "";
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A head whose reason is missing would leave the address: the line goes.
    if (!dropAttemptHead(line) || namesTheUpstream(line)) continue;
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
    if (line.empty()) continue;
    // The same reason from several attempts (every address of a name) once.
    if (out.find(line) != std::string::npos) continue;
    out.append(line);
    out += '\n';
  }
  if (out.empty()) out = std::string("ERROR:  ") + generic + "\n";
  return out;
}

}  // namespace pggate
