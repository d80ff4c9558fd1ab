// A failed connection in libpq's words.
#include "shell/connect_failure.h"

#include <cstring>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace pgshell {

namespace {
// The plugin's texts for a server it could not reach.
constexpr const char* unreachableText = "Invalid port or host";
constexpr const char* timedOutText = "Socket timed out";
// How long the second look waits for an address that neither answers nor refuses.
constexpr int probeMilliseconds = 3000;

std::string socketPath(const std::string& folder, int32_t port) {
  return folder + "/.s.PGSQL." + std::to_string(port);
}

// "connection to server at "HOST" (ADDRESS), port PORT failed: " as libpq
// begins it; the address only where the host was a name.
std::string attemptPrefix(const std::string& host, const std::string& address, int32_t port) {
  if (!host.empty() && host[0] == '/')
    return "connection to server on socket \"" + socketPath(host, port) + "\" failed: ";
  std::string text = "connection to server at \"" + host + "\"";
  if (!address.empty() && address != host) text += " (" + address + ")";
  return text + ", port " + std::to_string(port) + " failed: ";
}

std::string runningHint(const std::string& host) {
  return !host.empty() && host[0] == '/'
             ? "\tIs the server running locally and accepting connections on that socket?"
             : "\tIs the server running on that host and accepting TCP/IP connections?";
}

#if !defined(_WIN32)
// Connects to one address, waiting at most probeMilliseconds; the system's
// reason it failed, empty when it answered.
std::string tryAddress(const sockaddr* address, socklen_t length, int family) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) return std::strerror(errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  std::string reason;
  if (::connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) {
      reason = std::strerror(errno);
    } else {
      pollfd wait{fd, POLLOUT, 0};
      if (::poll(&wait, 1, probeMilliseconds) <= 0) {
        reason = "timeout expired";
      } else {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) reason = std::strerror(error);
      }
    }
  }
  ::close(fd);
  return reason;
}
#endif
}  // namespace

ReachResult reachAgain(const std::string& host, int32_t port) {
  ReachResult result;
#if defined(_WIN32)
  (void)host;
  (void)port;
  result.attempts.push_back({"", ""});  // not looked at again there: the plugin's text stands
#else
  if (!host.empty() && host[0] == '/') {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath(host, port);
    if (path.size() >= sizeof address.sun_path) {
      result.attempts.push_back({path, std::strerror(ENAMETOOLONG)});
      return result;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    result.attempts.push_back(
        {path, tryAddress(reinterpret_cast<sockaddr*>(&address), sizeof address, AF_UNIX)});
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
    result.resolveError = ::gai_strerror(status);
    return result;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char numeric[NI_MAXHOST] = "";
    ::getnameinfo(a->ai_addr, a->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST);
    result.attempts.push_back({numeric, tryAddress(a->ai_addr, a->ai_addrlen, a->ai_family)});
  }
  ::freeaddrinfo(found);
#endif
  return result;
}

std::optional<std::string> libpqConnectFailure(const std::string& host, int32_t port,
                                               const std::string& message, const Reacher& reach) {
  if (host.empty() || port <= 0) return std::nullopt;
  std::string why = message;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  // A list of hosts: the plugin has named each attempt already.
  if (why.rfind("connection to server ", 0) == 0) return why;
  if (why != unreachableText && why != timedOutText) {
    // The server answered and refused (FATAL: ..., a password): the first
    // address is the one that answered.
    const ReachResult reached = reach(host, port);
    const std::string address = reached.attempts.empty() ? "" : reached.attempts[0].address;
    return attemptPrefix(host, address, port) + why;
  }
  const ReachResult reached = reach(host, port);
  if (!reached.resolveError.empty())
    return "could not translate host name \"" + host + "\" to address: " + reached.resolveError;
  std::string text;
  for (const AddressAttempt& attempt : reached.attempts) {
    if (attempt.reason.empty()) return std::nullopt;  // it answers now: the plugin's text stands
    if (!text.empty()) text += '\n';
    text += attemptPrefix(host, attempt.address, port) + attempt.reason;
    if (attempt.reason != "timeout expired") text += "\n" + runningHint(host);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace pgshell
