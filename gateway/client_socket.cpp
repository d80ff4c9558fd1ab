// One client's TCP socket: non-blocking I/O and the lingering close after a final error.
#include "gateway/client_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "gateway/event_loop.h"
#include "gateway/gateway_stats.h"

namespace pggate {
namespace {

constexpr std::size_t readChunk = 64 * 1024;
// Dropping what was sent is cheap; shifting the rest down waits until it is a big part.
constexpr std::size_t compactAfter = 64 * 1024;
// A buffer grown this large for one big row is given back once it is sent.
constexpr std::size_t keepCapacity = 1 << 20;

}  // namespace

ClientSocket::ClientSocket(int fd) noexcept : fd_(fd) {
  const int flags = fcntl(fd_, F_GETFL, 0);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

ClientSocket::~ClientSocket() {
  if (fd_ >= 0) ::close(fd_);
}

ClientSocket::Io ClientSocket::writeSome() {
  if (backlog() == 0) return Io::wouldBlock;
  const ssize_t n = ::send(fd_, out_.data() + sent_, backlog(), MSG_NOSIGNAL);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::wouldBlock;
    return Io::closed;
  }
  sent_ += static_cast<std::size_t>(n);
  countStat(gatewayStats().bytesOut, static_cast<std::uint64_t>(n));
  if (sent_ == out_.size()) {
    out_.clear();
    if (out_.capacity() > keepCapacity) std::string().swap(out_);
    sent_ = 0;
  } else if (sent_ >= compactAfter && sent_ * 2 >= out_.size()) {
    out_.erase(0, sent_);
    sent_ = 0;
  }
  return Io::progress;
}

ClientSocket::Io ClientSocket::readSome(FrontendReader& reader) {
  char chunk[readChunk];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n == 0) return Io::closed;
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::wouldBlock;
    return Io::closed;
  }
  countStat(gatewayStats().bytesIn, static_cast<std::uint64_t>(n));
  reader.feed(chunk, static_cast<std::size_t>(n));
  return Io::progress;
}

bool ClientSocket::takeUrgent() noexcept {
  bool seen = false;
  char urgent;
  // TCP keeps one urgent byte at a time; a second read answers EINVAL.
  while (::recv(fd_, &urgent, 1, MSG_OOB) == 1) seen = true;
  return seen;
}

void ClientSocket::closeGracefully(int timeoutMs) noexcept {
  if (fd_ < 0) return;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool shut = false;
  std::size_t drained = 0;
  // Closing with unread input would reset the connection and could destroy the
  // error text before the client reads it; so read until the client closes.
  while (drained < (1u << 20)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (!shut && backlog() == 0) {
      ::shutdown(fd_, SHUT_WR);
      shut = true;
    }
    short revents = 0;
    const int r = pollOne(fd_, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), revents,
                          static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (!shut && (revents & POLLOUT)) {
      if (writeSome() == Io::closed) break;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char sink[4096];
      const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n == 0) break;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (n > 0) drained += static_cast<std::size_t>(n);
    }
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pggate
