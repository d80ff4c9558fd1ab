// A failed connection in libpq's words.
#include "shell/connect_failure.h"

#include <cstring>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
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

#if defined(_WIN32)
// The same words as the other builds give for the common reasons, so that a
// script matching libpq's text works on both.
std::string socketErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return "Connection refused";
    case WSAETIMEDOUT:
      return "Connection timed out";
    case WSAEHOSTUNREACH:
      return "No route to host";
    case WSAENETUNREACH:
      return "Network is unreachable";
    case WSAEADDRNOTAVAIL:
      return "Cannot assign requested address";
    default:
      return "Windows socket error " + std::to_string(code);
  }
}

bool winsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Connects to one address, waiting at most probeMilliseconds; the system's
// reason it failed, empty when it answered.
using AddressLength = int;
std::string tryAddress(const sockaddr* address, AddressLength length, int family) {
  const SOCKET s = ::socket(family, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return socketErrorText(::WSAGetLastError());
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  std::string reason;
  if (::connect(s, address, length) != 0) {
    const int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
      reason = socketErrorText(code);
    } else {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval wait{probeMilliseconds / 1000, (probeMilliseconds % 1000) * 1000};
      const int ready = ::select(0, nullptr, &writable, &failed, &wait);
      if (ready <= 0) {
        reason = "timeout expired";
      } else if (FD_ISSET(s, &failed)) {
        int error = 0;
        int size = sizeof error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
        reason = socketErrorText(error != 0 ? error : WSAECONNREFUSED);
      }
    }
  }
  ::closesocket(s);
  return reason;
}
#else
// Connects to one address, waiting at most probeMilliseconds; the system's
// reason it failed, empty when it answered.
using AddressLength = socklen_t;
std::string tryAddress(const sockaddr* address, AddressLength length, int family) {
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
  // No Unix-domain sockets here: such a host keeps the plugin's text.
  if ((!host.empty() && host[0] == '/') || !winsockStarted()) {
    result.attempts.push_back({"", ""});
    return result;
  }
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
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
#if defined(_WIN32)
    result.resolveError = ::gai_strerrorA(status);
#else
    result.resolveError = ::gai_strerror(status);
#endif
    return result;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char numeric[NI_MAXHOST] = "";
    ::getnameinfo(a->ai_addr, a->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST);
    result.attempts.push_back(
        {numeric, tryAddress(a->ai_addr, static_cast<AddressLength>(a->ai_addrlen), a->ai_family)});
  }
  ::freeaddrinfo(found);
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
