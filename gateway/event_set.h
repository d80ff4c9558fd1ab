// One session's waits on one epoll set: the client's socket, the gateway's
// stop signal and the server's socket stay registered from wait to wait.
#pragma once

#include <sys/epoll.h>

namespace pggate {

class EventSet {
 public:
  // What a wait asks for: the client's poll bits (POLLIN, POLLOUT, POLLRDHUP;
  // POLLPRI is always watched) and whether the server's socket counts.
  struct Want {
    short client = 0;
    bool upstream = false;
    bool upstreamOut = false;  // also the server's socket taking more (a send libpq holds)
  };
  // What it saw, as poll's bits for the client and the server's socket.
  struct Got {
    short client = 0;
    bool shutdown = false;
    short upstream = 0;
  };

  // Without an epoll set (the descriptors ran out) every wait is a poll. In a
  // session of the event loop the waits are the loop's, and no set is made.
  EventSet(int clientFd, int shutdownFd) noexcept;
  ~EventSet();
  EventSet(const EventSet&) = delete;
  EventSet& operator=(const EventSet&) = delete;

  // Waits at most timeoutMs (0: a look, -1: no limit) after a busy poll of up
  // to spinMicros; answers as poll does: the count of ready descriptors, 0
  // when none became ready, below 0 on a failure (errno says which).
  int wait(const Want& want, int upstreamFd, int timeoutMs, int spinMicros, Got& got);

 private:
  // One wait on the set as it is registered.
  int epollOnce(int timeoutMs, Got& got);
  // One poll of the descriptors `want` names, the set left as it is.
  int pollOnce(const Want& want, int upstreamFd, int timeoutMs, Got& got);
  // One wait of an event loop's session, on its worker's set.
  int loopOnce(const Want& want, int upstreamFd, int timeoutMs, Got& got);
  // Brings the registrations in line with `want`; false when the set cannot.
  bool follow(const Want& want, int upstreamFd);

  int epollFd_ = -1;
  int clientFd_;
  int shutdownFd_;
  unsigned clientEvents_ = 0;  // as registered; 0 before the first wait
  int upstreamFd_ = -1;        // registered, or -1
  unsigned upstreamEvents_ = 0;
  bool inLoop_ = false;
};

}  // namespace pggate
