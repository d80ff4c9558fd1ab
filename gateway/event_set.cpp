// A wait on one epoll set is one system call that registers nothing, where a
// poll of the same three descriptors sets up and tears down three wait-queue
// entries every time. The query path asks for the same client events in every
// wait, so the set seldom changes; a look without waiting stays a plain poll,
// which leaves the registrations as they are.
#include "gateway/event_set.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "gateway/busy_poll.h"
#include "gateway/event_loop.h"

namespace pggate {
namespace {

static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLPRI == POLLPRI &&
                  EPOLLERR == POLLERR && EPOLLHUP == POLLHUP && EPOLLRDHUP == POLLRDHUP,
              "epoll's event bits are poll's");

constexpr int maxEvents = 3;

// A read-side hang-up always comes with readable input (the end of the
// stream): watched wherever input is, it costs no extra wakeup, and the
// client's registration stays the same whether or not the caller asks for it.
unsigned clientEventsFor(short want) {
  unsigned events = static_cast<unsigned>(want) | EPOLLPRI;
  if (want & POLLIN) events |= EPOLLRDHUP;
  return events;
}

unsigned upstreamEventsFor(const EventSet::Want& want) {
  return EPOLLIN | (want.upstreamOut ? unsigned{EPOLLOUT} : 0u);
}

}  // namespace

EventSet::EventSet(int clientFd, int shutdownFd) noexcept
    : clientFd_(clientFd), shutdownFd_(shutdownFd), inLoop_(inLoopSession()) {
  if (inLoop_) return;
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = shutdownFd_;
  if (epollFd_ >= 0 && epoll_ctl(epollFd_, EPOLL_CTL_ADD, shutdownFd_, &e) != 0) {
    ::close(epollFd_);
    epollFd_ = -1;
  }
}

EventSet::~EventSet() {
  if (epollFd_ >= 0) ::close(epollFd_);
}

bool EventSet::follow(const Want& want, int upstreamFd) {
  const unsigned client = clientEventsFor(want.client);
  if (client != clientEvents_) {
    epoll_event e{};
    e.events = client;
    e.data.fd = clientFd_;
    const int op = clientEvents_ == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (epoll_ctl(epollFd_, op, clientFd_, &e) != 0) return false;
    clientEvents_ = client;
  }
  const int upstream = want.upstream ? upstreamFd : -1;
  if (upstream >= 0 && upstream == upstreamFd_ && upstreamEventsFor(want) != upstreamEvents_) {
    epoll_event e{};
    e.events = upstreamEventsFor(want);
    e.data.fd = upstream;
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, upstream, &e) != 0) return false;
    upstreamEvents_ = e.events;
  }
  if (upstream != upstreamFd_) {
    // A socket the server closed has left the set on its own: the removal
    // may find nothing, which is what it wants.
    if (upstreamFd_ >= 0) epoll_ctl(epollFd_, EPOLL_CTL_DEL, upstreamFd_, nullptr);
    upstreamFd_ = -1;
    if (upstream >= 0) {
      epoll_event e{};
      e.events = upstreamEventsFor(want);
      e.data.fd = upstream;
      if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, upstream, &e) != 0) return false;
      upstreamFd_ = upstream;
      upstreamEvents_ = e.events;
    }
  }
  return true;
}

int EventSet::pollOnce(const Want& want, int upstreamFd, int timeoutMs, Got& got) {
  pollfd fds[3];
  fds[0] = {clientFd_, static_cast<short>(want.client | POLLPRI), 0};
  fds[1] = {shutdownFd_, POLLIN, 0};
  nfds_t count = 2;
  if (want.upstream && upstreamFd >= 0)
    fds[count++] = {upstreamFd, static_cast<short>(upstreamEventsFor(want)), 0};
  const int r = ::poll(fds, count, timeoutMs);
  if (r > 0) {
    got.client = fds[0].revents;
    got.shutdown = (fds[1].revents & POLLIN) != 0;
    got.upstream = count == 3 ? fds[2].revents : 0;
  }
  return r;
}

int EventSet::epollOnce(int timeoutMs, Got& got) {
  epoll_event events[maxEvents];
  const int n = epoll_wait(epollFd_, events, maxEvents, timeoutMs);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    const short bits = static_cast<short>(events[i].events);
    if (fd == clientFd_) got.client = bits;
    else if (fd == shutdownFd_) got.shutdown = (bits & POLLIN) != 0;
    else if (fd == upstreamFd_) got.upstream = bits;
  }
  return n;
}

int EventSet::loopOnce(const Want& want, int upstreamFd, int timeoutMs, Got& got) {
  LoopWant w;
  w.fds[0] = clientFd_;
  w.events[0] = clientEventsFor(want.client);
  if (want.upstream && upstreamFd >= 0) {
    w.fds[1] = upstreamFd;
    w.events[1] = upstreamEventsFor(want);
  }
  w.timeoutMs = timeoutMs;
  LoopSeen seen;
  const int r = loopWait(w, seen);
  got.client = static_cast<short>(seen.events[0]);
  got.upstream = static_cast<short>(seen.events[1]);
  got.shutdown = seen.shutdown;
  return r;
}

int EventSet::wait(const Want& want, int upstreamFd, int timeoutMs, int spinMicros, Got& got) {
  got = Got{};
  // The loop's worker spins for all its sessions at once.
  if (inLoop_) return loopOnce(want, upstreamFd, timeoutMs, got);
  // A look without waiting needs no spin either.
  const int spin = timeoutMs != 0 ? spinMicros : 0;
  if (timeoutMs == 0 || epollFd_ < 0 || !follow(want, upstreamFd)) {
    const int r = busyPoll([&] { return pollOnce(want, upstreamFd, 0, got); }, spin);
    return r != 0 ? r : pollOnce(want, upstreamFd, timeoutMs, got);
  }
  const int r = busyPoll([&] { return epollOnce(0, got); }, spin);
  return r != 0 ? r : epollOnce(timeoutMs, got);
}

}  // namespace pggate
