// pggate's event loop: a few worker threads, each serving many client sessions
// with one epoll set. A session keeps its straight-line code: each of its waits
// hands the worker back its descriptors and the session's own stack, and the
// worker resumes it when one of them is ready (every ready session once per
// wakeup). Calls that block in libpq (a login, a cancel) run on helper threads
// while the session waits, so they never hold up the worker's other sessions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pggate {

// One wait of a loop session on up to two descriptors (the client's and the
// server's sockets), with epoll's bits.
struct LoopWant {
  int fds[2] = {-1, -1};
  unsigned events[2] = {0, 0};
  bool watchShutdown = true;  // the gateway's stop ends the wait
  int timeoutMs = -1;         // 0: a look, -1: no limit
};
struct LoopSeen {
  unsigned events[2] = {0, 0};
  bool shutdown = false;
};

class Worker;
class HelperThreads;

class EventLoop {
 public:
  // `workers` threads (at least one); shutdownFd turns readable once the
  // gateway stops; before each sleep a worker polls for up to spinMicros.
  EventLoop(int workers, int shutdownFd, int spinMicros);
  // Joins the workers; those with a session still running are let go.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Starts the threads; false with error set when it cannot.
  [[nodiscard]] bool start(std::string& error);
  // Runs body as a session on the worker with the fewest; throws when no
  // session can be made (out of memory).
  void spawn(std::function<void()> body);

  // The worker count a gateway gets by default: half the CPUs, 1 to 8; the
  // other half is left to the server and the clients the sessions wait for.
  static int defaultWorkers();

 private:
  int shutdownFd_;
  int spinMicros_;
  std::unique_ptr<HelperThreads> helpers_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

// True inside a session an EventLoop runs.
bool inLoopSession() noexcept;

// Inside a loop session: waits as poll does (the count of descriptors that
// saw something, 0 when the time ran out, below 0 with errno on a failure),
// the worker serving its other sessions meanwhile.
int loopWait(const LoopWant& want, LoopSeen& seen);

// Runs fn to its end: inside a loop session on a helper thread while the
// session waits, elsewhere right here. An exception of fn is thrown here.
void runBlocking(const std::function<void()>& fn);

// poll() of one descriptor that, in a loop session, waits as loopWait does
// (the gateway's stop not watched).
int pollOne(int fd, short events, short& revents, int timeoutMs);

}  // namespace pggate
