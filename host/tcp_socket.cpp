// TCP sockets over non-blocking descriptors and poll(2).
#include "host/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "host/request_cancel.h"

namespace pghost {

namespace {
constexpr size_t readChunk = 64 * 1024;
// socketClose gives queued output this long to leave before the descriptor closes.
constexpr int closeFlushMs = 1000;

std::string errorText(const char* what, int code) {
  return std::string(what) + ": " + std::strerror(code);
}
}  // namespace

TcpSocket* TcpSocket::make() { return new (std::nothrow) TcpSocket(); }

void TcpSocket::connect(const std::string& host, int32_t port) {
  if (state_ != State::Idle) return;  // one connection per socket object
  if (port < 1 || port > 65535) {
    breakWith("port out of range");
    return;
  }
  // A host that is a folder names the server's Unix-domain socket in it, as
  // libpq reads it: <folder>/.s.PGSQL.<port>.
  if (!host.empty() && host[0] == '/') {
    const std::string path = host + "/.s.PGSQL." + std::to_string(port);
    Address address;
    std::memset(&address.storage, 0, sizeof address.storage);
    sockaddr_un* un = reinterpret_cast<sockaddr_un*>(&address.storage);
    if (path.size() >= sizeof un->sun_path) {
      breakWith("Unix-domain socket path \"" + path + "\" is too long");
      return;
    }
    un->sun_family = AF_UNIX;
    std::memcpy(un->sun_path, path.c_str(), path.size() + 1);
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    addresses_.push_back(address);
    state_ = State::Connecting;
    tryNextAddress();
    return;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);  // family 0: IPv4 and IPv6 alike
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    breakWith(std::string("cannot resolve host name: ") + gai_strerror(rc));
    return;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memset(&address.storage, 0, sizeof address.storage);
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    if (a->ai_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port =
          htons(static_cast<uint16_t>(port));
    else if (a->ai_family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port =
          htons(static_cast<uint16_t>(port));
    else continue;
    addresses_.push_back(address);
  }
  freeaddrinfo(found);
  state_ = State::Connecting;
  tryNextAddress();
}

void TcpSocket::tryNextAddress() {
  closeDescriptor();
  while (nextAddress_ < addresses_.size()) {
    const Address& address = addresses_[nextAddress_++];
    int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure_ = errorText("socket", errno);
      continue;
    }
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EINPROGRESS) {
      fd_ = fd;
      if (rc == 0) finishConnect();
      return;
    }
    failure_ = errorText("connect", errno);
    ::close(fd);
  }
  breakWith(failure_.empty() ? "no address to connect to" : failure_);
}

void TcpSocket::finishConnect() {
  state_ = State::Connected;
  failure_.clear();
  int on = 1;
  // Protocol messages are small request/answer exchanges (a Unix-domain
  // socket has no such option and keeps its own way).
  if (addresses_[nextAddress_ - 1].storage.ss_family != AF_UNIX)
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A wait for an answer is then the read itself (readWaiting), one system
  // call where a poll and a read were two; every other call on the
  // descriptor says MSG_DONTWAIT.
  const int flags = ::fcntl(fd_, F_GETFL, 0);
  timeval slice{0, pollWaitMs * 1000};
  blockingReads_ = flags >= 0 &&
                   ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0 &&
                   ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0;
  lastTraffic_ = std::chrono::steady_clock::now();
  flushOutput();
}

void TcpSocket::close() {
  if (state_ == State::Closed) return;
  if (state_ == State::Connected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(closeFlushMs);
    while (state_ == State::Connected && pendingOutput() > 0 &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p = {fd_, POLLOUT, 0};
      if (::poll(&p, 1, pollWaitMs) < 0 && errno != EINTR) break;
      flushOutput();
    }
  }
  closeDescriptor();
  state_ = State::Closed;
  output_.clear();
  outputSent_ = 0;
}

void TcpSocket::progress(int waitMs) {
  if (state_ == State::Connecting) {
    if (fd_ < 0) return;
    pollfd p = {fd_, POLLOUT, 0};
    int rc = ::poll(&p, 1, waitMs);
    if (rc <= 0) {
      checkReadTimeout();
      return;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) {
      finishConnect();
    } else {
      failure_ = errorText("connect", error);
      tryNextAddress();
    }
    return;
  }
  if (state_ != State::Connected) return;
  if (!input_.empty() || waitMs == 0) {
    // Without a wait, trying the read and the write answers what a poll would,
    // in fewer system calls: this runs for every chunk the plugin takes. Input
    // not yet taken is reported as it is; more is read once it has been taken.
    if (input_.empty()) readAvailable();
    if (state_ == State::Connected && pendingOutput() > 0) flushOutput();
  } else if (blockingReads_ && pendingOutput() == 0 && waitMs == pollWaitMs) {
    readWaiting();
  } else {
    pollfd p = {fd_, static_cast<short>(POLLIN | (pendingOutput() > 0 ? POLLOUT : 0)), 0};
    int rc = ::poll(&p, 1, waitMs);
    if (rc < 0) return;  // EINTR: nothing done this pass
    if (rc > 0) {
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) readAvailable();
      if (state_ == State::Connected && (p.revents & POLLOUT)) flushOutput();
    }
  }
  checkReadTimeout();
}

void TcpSocket::readAvailable() {
  // Held input the plugin has not taken is enough: more stays with the kernel.
  if (input_.size() >= inputLimit) return;
  char chunk[readChunk];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      input_.append(chunk, static_cast<size_t>(n));
      lastTraffic_ = std::chrono::steady_clock::now();
      // A short read took all the kernel had: asking again would only say so.
      if (static_cast<size_t>(n) < sizeof chunk) return;
      // The rest waits in the kernel (and then at the peer) until this is taken.
      if (input_.size() >= inputLimit) return;
      continue;
    }
    if (n == 0) {
      breakWith("connection closed by the peer");
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) breakWith(errorText("recv", errno));
    return;
  }
}

void TcpSocket::readWaiting() {
  char chunk[readChunk];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n > 0) {
    input_.append(chunk, static_cast<size_t>(n));
    lastTraffic_ = std::chrono::steady_clock::now();
    if (static_cast<size_t>(n) == sizeof chunk) readAvailable();
    return;
  }
  if (n == 0) {
    breakWith("connection closed by the peer");
    return;
  }
  // The slice ran out (or a signal came): nothing this pass.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
  breakWith(errorText("recv", errno));
}

void TcpSocket::flushOutput() {
  while (state_ == State::Connected && outputSent_ < output_.size()) {
    ssize_t n = ::send(fd_, output_.data() + outputSent_, output_.size() - outputSent_,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      outputSent_ += static_cast<size_t>(n);
      lastTraffic_ = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    breakWith(errorText("send", n < 0 ? errno : EPIPE));
    return;
  }
  compactOutput();
}

bool TcpSocket::sendUrgentByte(int fd) noexcept {
  const char urgent = urgentCancelByte;
  ssize_t n;
  do {
    n = ::send(fd, &urgent, 1, MSG_OOB | MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

static_assert(sizeof(sockaddr_storage) <= cancel::KeyedTarget::addressCapacity,
              "a keyed cancel holds any address");

namespace {
// Milliseconds left until `deadline` on the monotonic clock (clock_gettime is
// async-signal-safe), at least 0.
int msLeft(const timespec& deadline) {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  long long ms = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                 (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// Waits for `events` on fd until the deadline; false on timeout or error, and
// at once once the deadline has passed, however ready fd is: a peer that keeps
// sending must not keep a reader of its bytes past the bound.
bool waitUntil(int fd, short events, const timespec& deadline) {
  for (;;) {
    int left = msLeft(deadline);
    if (left == 0) return false;
    pollfd p = {fd, events, 0};
    int rc = ::poll(&p, 1, left);
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}
}  // namespace

bool TcpSocket::sendCancelRequest(const cancel::KeyedTarget& target) noexcept {
  sockaddr_storage address;
  std::memcpy(&address, target.address, target.addressLength);
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timespec deadline;
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += cancel::keyedConnectMs / 1000;
  deadline.tv_nsec += (cancel::keyedConnectMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  bool sent = false;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(target.addressLength));
  bool connected = rc == 0;
  if (!connected && (errno == EINPROGRESS || errno == EINTR) && waitUntil(fd, POLLOUT, deadline)) {
    int error = 0;
    socklen_t size = sizeof error;
    connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  if (connected) {
    ssize_t n;
    do {
      n = ::send(fd, target.packet, cancel::KeyedTarget::packetLength, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    sent = n == static_cast<ssize_t>(cancel::KeyedTarget::packetLength);
    // The server closes the connection once it has passed the cancel on; until
    // then a next query could be the one it cancels.
    char ignored[256];
    while (sent && waitUntil(fd, POLLIN, deadline)) {
      n = ::recv(fd, ignored, sizeof ignored, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  ::close(fd);
  return sent;
}

void TcpSocket::closeDescriptor() {
  blockingReads_ = false;
  if (fd_ >= 0) {
    cancel::disarmSocket(fd_);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace pghost
