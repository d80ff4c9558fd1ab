// Refusals at the door, moved on by the accept loop's poll.
#include "gateway/refusal_pump.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "gateway/message_writer.h"
#include "protocol/wire_codes.h"

namespace pggate {
namespace {

// Beyond this many refusals under way a refused socket is just closed: each
// holds a descriptor, and a burst this large is an attack, not an application.
constexpr std::size_t maxRefusals = 4096;
// A client that connected sends its startup packet at once; one that does not
// within this time gets the error anyway.
constexpr auto startupWait = std::chrono::milliseconds(2000);
// After the error: the time the client has to read it and close.
constexpr auto lingerTime = std::chrono::milliseconds(1000);
// What a lingering client may still send before it is cut off.
constexpr std::size_t maxDrained = 64 * 1024;

}  // namespace

RefusalPump::~RefusalPump() {
  for (const Refusal& r : refusals_) ::close(r.fd);
}

bool RefusalPump::add(int fd, const std::string& oldStyleText) {
  if (refusals_.size() >= maxRefusals) {
    ::close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  Refusal r{fd, Step::readingStartup, {}, 0, 0, Clock::now() + startupWait};
  MessageWriter(r.out).error(oldStyleText);
  refusals_.push_back(std::move(r));
  return true;
}

void RefusalPump::pollFds(std::vector<pollfd>& fds) const {
  for (const Refusal& r : refusals_) {
    const short events = r.step == Step::answering ? POLLOUT : POLLIN;
    fds.push_back({r.fd, events, 0});
  }
}

int RefusalPump::msToNextDeadline() const {
  if (refusals_.empty()) return -1;
  Clock::time_point first = Clock::time_point::max();
  for (const Refusal& r : refusals_) first = std::min(first, r.deadline);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

bool RefusalPump::advance(Refusal& r, short revents) {
  const bool late = Clock::now() >= r.deadline;
  char sink[4096];
  switch (r.step) {
    case Step::readingStartup: {
      if (revents != 0) {
        const ssize_t n = ::recv(r.fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          ::close(r.fd);  // gone before it could read anything
          return false;
        }
        if (n > 0) r.startupBytes += static_cast<std::size_t>(n);
      }
      // The whole packet (or more, from a client that does not wait) came, or
      // the client was given its time: the answer goes out.
      if (r.startupBytes < static_cast<std::size_t>(pgwire::startupPacketLength) && !late) {
        return true;
      }
      r.step = Step::answering;
      r.deadline = Clock::now() + lingerTime;
      return advance(r, POLLOUT);
    }
    case Step::answering: {
      if (revents != 0) {
        const ssize_t n = ::send(r.fd, r.out.data() + r.sent, r.out.size() - r.sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          ::close(r.fd);
          return false;
        }
        if (n > 0) r.sent += static_cast<std::size_t>(n);
      }
      if (r.sent < r.out.size()) {
        if (!late) return true;
        ::close(r.fd);
        return false;
      }
      // Closing with unread input would reset the connection and could
      // destroy the error before the client reads it: shut our side, read on.
      ::shutdown(r.fd, SHUT_WR);
      r.step = Step::lingering;
      r.startupBytes = 0;
      return true;
    }
    case Step::lingering: {
      if (revents != 0) {
        const ssize_t n = ::recv(r.fd, sink, sizeof sink, 0);
        if (n > 0) r.startupBytes += static_cast<std::size_t>(n);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            r.startupBytes > maxDrained) {
          ::close(r.fd);
          return false;
        }
      }
      if (!late) return true;
      ::close(r.fd);
      return false;
    }
  }
  return false;
}

void RefusalPump::onReady(const pollfd* first, std::size_t count) {
  // Entries match refusals_ one for one, in order, as pollFds made them.
  std::vector<Refusal> kept;
  kept.reserve(refusals_.size());
  for (std::size_t i = 0; i < refusals_.size(); ++i) {
    Refusal& r = refusals_[i];
    const short revents = i < count ? first[i].revents : 0;
    if (advance(r, revents)) kept.push_back(std::move(r));
  }
  refusals_.swap(kept);
}

}  // namespace pggate
