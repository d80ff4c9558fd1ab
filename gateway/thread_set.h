// The accept loop's threads (sessions and refusals), joined once they end so
// that none is still running, its thread-exit cleanup included, when pggate
// exits: a thread left detached could still be freeing its libraries'
// per-thread state while the process tears down.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace pggate {

class ThreadSet {
 public:
  ThreadSet() = default;
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;
  // Threads still running here are let go (the process is ending without them).
  ~ThreadSet();

  // Runs body on a new thread; throws std::system_error when none can be made.
  // The accept loop's thread only, as joinFinished and joinAll.
  void start(std::function<void()> body);
  // Joins the threads whose body has returned.
  void joinFinished();
  // Joins every thread: for when each body has returned or is about to.
  void joinAll();

 private:
  std::mutex lock_;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // under lock_
};

}  // namespace pggate
