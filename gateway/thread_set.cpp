/*
 * Runs each body on its own thread and joins it later from the owner's side. A thread's last act
 * is to put its id in finished_ under lock_; joinFinished takes those ids and joins their threads,
 * while threads_ itself is touched without the lock by the one owning thread.
 */
#include "gateway/thread_set.h"

#include <utility>

namespace pggate {

ThreadSet::~ThreadSet() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.detach();
  }
}

void ThreadSet::start(std::function<void()> body) {
  joinFinished();
  threads_.emplace_back([this, body = std::move(body)] {
    body();
    std::lock_guard<std::mutex> hold(lock_);
    finished_.push_back(std::this_thread::get_id());
  });
}

void ThreadSet::joinFinished() {
  std::vector<std::thread::id> done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    done.swap(finished_);
  }
  for (const std::thread::id& id : done) {
    for (auto t = threads_.begin(); t != threads_.end(); ++t) {
      if (t->get_id() == id) {
        t->join();
        threads_.erase(t);
        break;
      }
    }
  }
}

void ThreadSet::joinAll() {
  // Joined without lock_ held, since an ending thread needs it to record its id.
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  std::lock_guard<std::mutex> hold(lock_);
  finished_.clear();
}

}  // namespace pggate
