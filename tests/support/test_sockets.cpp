// test_sockets.h over POSIX sockets, or over Winsock on Windows.
#include "tests/support/test_sockets.h"

#if defined(_WIN32)

namespace testsockets {

namespace {
// The descriptor slot is an int. A SOCKET is 32 bits wide in the 32-bit build
// and 64 in the 64-bit one, where Windows still keeps handle values within 32
// bits (so 32- and 64-bit processes can share them); -1 stands for INVALID_SOCKET.
SOCKET handleOf(int fd) { return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd); }

// The static initialiser runs WSAStartup once per process; later calls return the stored outcome,
// so a failed start stays failed.
bool started() {
  static const bool ok = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

int waitFor(int fd, bool read, int timeoutMs) {
  WSAPOLLFD p = {handleOf(fd), static_cast<SHORT>(read ? POLLRDNORM : POLLWRNORM), 0};
  return ::WSAPoll(&p, 1, timeoutMs);
}
}  // namespace

int open(int family) {
  if (!started()) return -1;
  SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<int>(s);
}

int acceptWithin(int listenFd, int timeoutMs) {
  // A timeout (0) and an error (negative) both count as no connection.
  if (waitFor(listenFd, true, timeoutMs) <= 0) return -1;
  SOCKET s = ::accept(handleOf(listenFd), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int waitReadable(int fd, int timeoutMs) { return waitFor(fd, true, timeoutMs); }

long receive(int fd, char* bytes, size_t size) {
  return ::recv(handleOf(fd), bytes, static_cast<int>(size), 0);
}

long sendSome(int fd, const char* bytes, size_t size) {
  return ::send(handleOf(fd), bytes, static_cast<int>(size), 0);
}

bool interrupted() { return false; }

int setOption(int fd, int level, int name, const void* value, int size) {
  return ::setsockopt(handleOf(fd), level, name, static_cast<const char*>(value), size);
}

void closeSocket(int fd) { ::closesocket(handleOf(fd)); }

}  // namespace testsockets

#else

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace testsockets {

int open(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int acceptWithin(int listenFd, int timeoutMs) {
  if (waitReadable(listenFd, timeoutMs) <= 0) return -1;
  // accept4 sets close-on-exec in the same call, so no child can be started between the two steps.
  return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

int waitReadable(int fd, int timeoutMs) {
  pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs);
}

long receive(int fd, char* bytes, size_t size) { return ::recv(fd, bytes, size, 0); }

long sendSome(int fd, const char* bytes, size_t size) {
  // With MSG_NOSIGNAL a write to a closed peer returns an error; SIGPIPE would end the test
  // process.
  return ::send(fd, bytes, size, MSG_NOSIGNAL);
}

// Ask right after the failed call, before another call overwrites errno.
bool interrupted() { return errno == EINTR; }

int setOption(int fd, int level, int name, const void* value, int size) {
  return ::setsockopt(fd, level, name, value, static_cast<socklen_t>(size));
}

void closeSocket(int fd) { ::close(fd); }

}  // namespace testsockets

#endif
