// Bounded busy polling for the sessions' waits.
//
// On a machine where waking a sleeping thread costs more than the work of a
// round trip, a session that keeps polling for a short while after sending a
// query (or an answer) sees the reply without a wakeup. Spinning burns a CPU,
// so it is bounded in time per wait and in how many sessions do it at once.
#include "gateway/busy_poll.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pggate {
namespace {

std::atomic<int> spinning{0};

// How many sessions may spin at once.
int busyPollers() {
  static const int limit = [] {
    const unsigned cpus = std::thread::hardware_concurrency();
    return cpus >= 2 ? static_cast<int>(cpus / 2) : 1;
  }();
  return limit;
}

// Holds one of the spinning places for the length of a busy poll.
class SpinSlot {
 public:
  SpinSlot() {
    int now = spinning.load(std::memory_order_relaxed);
    while (now < busyPollers()) {
      if (spinning.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) {
        held_ = true;
        return;
      }
    }
  }
  ~SpinSlot() {
    if (held_) spinning.fetch_sub(1, std::memory_order_relaxed);
  }
  SpinSlot(const SpinSlot&) = delete;
  SpinSlot& operator=(const SpinSlot&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace

int busyPoll(const std::function<int()>& look, int micros) {
  if (micros <= 0) return 0;
  SpinSlot slot;
  if (!slot.held()) return 0;
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::microseconds(micros);
  for (;;) {
    const int r = look();
    if (r != 0 || Clock::now() >= until) return r;
    // The peer we wait for is often woken on this very CPU (the kernel expects
    // a sender to sleep); yielding lets it run instead of queueing behind the spin.
    sched_yield();
  }
}

}  // namespace pggate
