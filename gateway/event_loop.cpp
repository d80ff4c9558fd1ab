// The workers of pggate's event loop. Each session runs on a stack of its own;
// only its worker's thread ever switches to it, so the sessions
// of one worker never run at once and need no locks among themselves. A
// session's descriptors stay registered in its worker's epoll set from wait to
// wait (level-triggered); a wait changes a registration only when it asks for
// other events than the last one.
#include "gateway/event_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

#include "gateway/busy_poll.h"

#if defined(__SANITIZE_ADDRESS__)
#define PGGATE_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PGGATE_ASAN_FIBERS 1
#endif
#endif
#ifdef PGGATE_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define PGGATE_VALGRIND_STACKS 1
#endif

#if defined(__x86_64__)
// A switch of stacks that saves what the calling convention keeps across a
// call and nothing else: swapcontext also saves the signal mask, a system call
// each way, two per wait. Saves the callee-saved registers and the floating
// point control words on the current stack, stores its pointer in *save, and
// carries on from the stack `load` (saved so before, or made by initialStack).
extern "C" void pggateSwitchStack(void** save, void* load);
asm(R"(
.pushsection .text
.globl pggateSwitchStack
.hidden pggateSwitchStack
.type pggateSwitchStack,@function
pggateSwitchStack:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
.size pggateSwitchStack,.-pggateSwitchStack
.popsection
)");
#define PGGATE_OWN_SWITCH 1
#endif

namespace pggate {
namespace {

using Clock = std::chrono::steady_clock;

// A session's stack: its socket reads take 64 kB of it at once; pages it
// never touches cost no memory.
constexpr std::size_t stackBytes = 512 * 1024;
constexpr std::size_t guardBytes = 4096;  // below the stack, never mapped readable
constexpr int maxEvents = 256;
// Helper threads for blocking libpq calls, started as they are needed.
constexpr int maxHelpers = 32;

}  // namespace

struct Fiber;

// One registration of a session's descriptor in its worker's epoll set.
struct Slot {
  Fiber* fiber = nullptr;
  int index = 0;
  int fd = -1;
  unsigned events = 0;
};

enum class FiberState { fresh, running, ioWait, jobWait, done };

struct Fiber {
  std::function<void()> body;
  Worker* worker = nullptr;
#ifdef PGGATE_OWN_SWITCH
  void* sp = nullptr;  // saved while the fiber is away
#else
  ucontext_t context{};
#endif
  char* mapping = nullptr;  // guard page and stack
  FiberState state = FiberState::fresh;
  Slot slots[2];
  bool watchShutdown = false;
  LoopSeen seen;
  bool queued = false;
  bool timed = false;
  std::multimap<Clock::time_point, Fiber*>::iterator timer;
  const std::function<void()>* job = nullptr;
  std::exception_ptr jobError;
  void* fakeStack = nullptr;  // the sanitizer's, while switched away
  unsigned valgrindStack = 0;

  char* stackBottom() const { return mapping + guardBytes; }

  ~Fiber() {
#ifdef PGGATE_VALGRIND_STACKS
    if (valgrindStack != 0) VALGRIND_STACK_DEREGISTER(valgrindStack);
#endif
    if (mapping != nullptr) ::munmap(mapping, guardBytes + stackBytes);
  }
};

namespace {

thread_local Worker* currentWorker = nullptr;
thread_local Fiber* currentFiber = nullptr;

}  // namespace

// Threads that run the calls which block (libpq's login and cancel), so that a
// worker goes on serving its other sessions meanwhile.
class HelperThreads {
 public:
  HelperThreads() = default;
  ~HelperThreads() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Throws when the task cannot be queued or no thread can take it.
  void submit(std::function<void()> task) {
    std::unique_lock<std::mutex> hold(lock_);
    tasks_.push_back(std::move(task));
    if (static_cast<std::size_t>(idle_) < tasks_.size() &&
        threads_.size() < static_cast<std::size_t>(maxHelpers)) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (...) {
        if (threads_.empty()) {
          tasks_.pop_back();
          throw;
        }
      }
    }
    hold.unlock();
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      ++idle_;
      wake_.wait(hold, [this] { return stop_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      hold.unlock();
      task();
      hold.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stop_ = false;
};

class Worker {
 public:
  Worker(int shutdownFd, int spinMicros, HelperThreads& helpers)
      : shutdownFd_(shutdownFd), spin_(spinMicros), helpers_(helpers) {}
  ~Worker() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
      }
      wake();
      thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (epollFd_ >= 0) ::close(epollFd_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool start(std::string& error) {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ < 0 || wakeFd_ < 0) {
      error = std::string("event loop: ") + std::strerror(errno);
      return false;
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = &wakeFd_;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &e) != 0) {
      error = std::string("event loop: ") + std::strerror(errno);
      return false;
    }
    e.data.ptr = &shutdownFd_;
    if (shutdownFd_ >= 0 && epoll_ctl(epollFd_, EPOLL_CTL_ADD, shutdownFd_, &e) != 0) {
      error = std::string("event loop: ") + std::strerror(errno);
      return false;
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::exception& ex) {
      error = std::string("event loop: ") + ex.what();
      return false;
    }
    return true;
  }

  int sessions() const { return sessions_.load(std::memory_order_relaxed); }

  // Any thread: the fiber starts on this worker.
  void add(std::unique_ptr<Fiber> fiber) {
    fiber->worker = this;
    {
      std::lock_guard<std::mutex> hold(lock_);
      fresh_.push_back(fiber.get());
    }
    fiber.release();
    sessions_.fetch_add(1, std::memory_order_relaxed);
    wake();
  }

  // The fiber's side of a wait.
  int wait(Fiber* f, const LoopWant& want, LoopSeen& seen) {
    seen = LoopSeen{};
    if (want.timeoutMs == 0 || (want.watchShutdown && stopping_)) {
      const int r = look(want, seen);
      if (r >= 0 && want.watchShutdown && stopping_) {
        seen.shutdown = true;
        return r + 1;
      }
      return r;
    }
    if (!follow(f, want)) return -1;
    f->seen = LoopSeen{};
    f->watchShutdown = want.watchShutdown;
    if (want.timeoutMs > 0) {
      f->timer = timers_.emplace(Clock::now() + std::chrono::milliseconds(want.timeoutMs), f);
      f->timed = true;
    }
    f->state = FiberState::ioWait;
    suspend(f);
    seen = f->seen;
    return (seen.events[0] != 0) + (seen.events[1] != 0) + (seen.shutdown ? 1 : 0);
  }

  // The fiber's side of a blocking call.
  void block(Fiber* f, const std::function<void()>& fn) {
    // Registrations would keep reporting while the fiber is away.
    forget(f);
    f->job = &fn;
    f->jobError = nullptr;
    f->state = FiberState::jobWait;
    try {
      helpers_.submit([this, f] {
        try {
          (*f->job)();
        } catch (...) {
          f->jobError = std::current_exception();
        }
        {
          std::lock_guard<std::mutex> hold(lock_);
          finishedJobs_.push_back(f);
        }
        wake();
      });
    } catch (...) {
      // No helper: the call blocks this worker, which is still better than failing it.
      f->state = FiberState::running;
      fn();
      return;
    }
    suspend(f);
    if (f->jobError) std::rethrow_exception(f->jobError);
  }

  static void entry() {
    Fiber* f = currentFiber;
    Worker* w = f->worker;
#ifdef PGGATE_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(nullptr, &w->mainBottom_, &w->mainSize_);
#endif
    try {
      f->body();
    } catch (...) {
      // A session catches its own; nothing may unwind off this stack.
    }
    try {
      f->body = nullptr;
    } catch (...) {
    }
    w->forget(f);
    f->state = FiberState::done;
#ifdef PGGATE_ASAN_FIBERS
    __sanitizer_start_switch_fiber(nullptr, w->mainBottom_, w->mainSize_);
#endif
    w->switchStacks(f, false);
  }

 private:
  void wake() {
    const std::uint64_t one = 1;
    const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }

  // A poll of what `want` names, without waiting and without touching the set.
  static int look(const LoopWant& want, LoopSeen& seen) {
    pollfd fds[2];
    int map[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (want.fds[i] < 0) continue;
      fds[count] = {want.fds[i], static_cast<short>(want.events[i]), 0};
      map[count++] = i;
    }
    const int r = ::poll(fds, count, 0);
    if (r > 0) {
      for (nfds_t k = 0; k < count; ++k)
        seen.events[map[k]] = static_cast<unsigned short>(fds[k].revents);
    }
    return r;
  }

  bool follow(Fiber* f, const LoopWant& want) {
    for (int i = 0; i < 2; ++i) {
      Slot& s = f->slots[i];
      s.fiber = f;
      s.index = i;
      const int fd = want.fds[i];
      epoll_event e{};
      e.events = want.events[i];
      e.data.ptr = &s;
      if (s.fd != fd) {
        // A socket closed since has left the set by itself: the removal then finds nothing.
        if (s.fd >= 0) epoll_ctl(epollFd_, EPOLL_CTL_DEL, s.fd, nullptr);
        s.fd = -1;
        if (fd < 0) continue;
        if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e) != 0 &&
            (errno != EEXIST || epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &e) != 0))
          return false;
        s.fd = fd;
        s.events = want.events[i];
      } else if (fd >= 0 && s.events != want.events[i]) {
        if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &e) != 0 &&
            (errno != ENOENT || epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e) != 0))
          return false;
        s.events = want.events[i];
      }
    }
    return true;
  }

  void forget(Fiber* f) {
    for (Slot& s : f->slots) {
      if (s.fd >= 0) epoll_ctl(epollFd_, EPOLL_CTL_DEL, s.fd, nullptr);
      s.fd = -1;
      s.events = 0;
    }
  }

  void queue(Fiber* f) {
    if (f->queued) return;
    f->queued = true;
    runnable_.push_back(f);
  }

  // A fresh fiber's stack, made to start in entry().
  void prepareStack(Fiber* f) {
#ifdef PGGATE_OWN_SWITCH
    // What pggateSwitchStack pops: the control words, six registers, then
    // entry() as the return address; entry() starts as if called (its stack
    // 8 past a 16-byte boundary) and never returns.
    auto* top = reinterpret_cast<std::uint64_t*>(f->stackBottom() + stackBytes);
    std::uint64_t* sp = top - 9;
    std::memset(sp, 0, 9 * sizeof *sp);
    const std::uint32_t mxcsr = 0x1F80;  // the defaults: all exceptions masked, round to nearest
    const std::uint16_t fpuControl = 0x037F;
    std::memcpy(sp, &mxcsr, sizeof mxcsr);
    std::memcpy(reinterpret_cast<char*>(sp) + 4, &fpuControl, sizeof fpuControl);
    sp[7] = reinterpret_cast<std::uint64_t>(&Worker::entry);
    f->sp = sp;
#else
    getcontext(&f->context);
    f->context.uc_stack.ss_sp = f->stackBottom();
    f->context.uc_stack.ss_size = stackBytes;
    f->context.uc_link = nullptr;
    makecontext(&f->context, &Worker::entry, 0);
#endif
  }

  // From the worker's stack to the fiber's (in) or back (out).
  void switchStacks(Fiber* f, bool in) {
#ifdef PGGATE_OWN_SWITCH
    if (in) pggateSwitchStack(&mainSp_, f->sp);
    else pggateSwitchStack(&f->sp, mainSp_);
#else
    if (in) swapcontext(&main_, &f->context);
    else swapcontext(&f->context, &main_);
#endif
  }

  // Worker thread: to the fiber until it waits or ends.
  void resume(Fiber* f) {
    if (f->state == FiberState::fresh) {
      prepareStack(f);
    }
    f->state = FiberState::running;
    currentFiber = f;
#ifdef PGGATE_ASAN_FIBERS
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, f->stackBottom(), stackBytes);
#endif
    switchStacks(f, true);
#ifdef PGGATE_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    currentFiber = nullptr;
  }

  // Fiber side: back to the worker until it resumes this fiber.
  void suspend(Fiber* f) {
#ifdef PGGATE_ASAN_FIBERS
    __sanitizer_start_switch_fiber(&f->fakeStack, mainBottom_, mainSize_);
#endif
    switchStacks(f, false);
#ifdef PGGATE_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(f->fakeStack, &mainBottom_, &mainSize_);
#endif
  }

  void takeInbox() {
    std::vector<Fiber*> fresh;
    std::vector<Fiber*> jobs;
    {
      std::lock_guard<std::mutex> hold(lock_);
      fresh.swap(fresh_);
      jobs.swap(finishedJobs_);
    }
    for (Fiber* f : fresh) {
      fibers_.insert(f);
      queue(f);
    }
    for (Fiber* f : jobs) queue(f);
  }

  void runQueued() {
    std::vector<Fiber*> batch;
    batch.swap(runnable_);
    for (Fiber* f : batch) {
      f->queued = false;
      if (f->timed) {
        timers_.erase(f->timer);
        f->timed = false;
      }
      resume(f);
      if (f->state == FiberState::done) {
        fibers_.erase(f);
        delete f;
        sessions_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
  }

  void dispatch(const epoll_event& e) {
    if (e.data.ptr == &wakeFd_) {
      std::uint64_t count;
      while (::read(wakeFd_, &count, sizeof count) > 0) {
      }
      return;
    }
    if (e.data.ptr == &shutdownFd_) {
      // The stop pipe stays readable: seen once, it leaves the set.
      stopping_ = true;
      epoll_ctl(epollFd_, EPOLL_CTL_DEL, shutdownFd_, nullptr);
      for (Fiber* f : fibers_) {
        if (f->state == FiberState::ioWait && f->watchShutdown) {
          f->seen.shutdown = true;
          queue(f);
        }
      }
      return;
    }
    Slot* s = static_cast<Slot*>(e.data.ptr);
    Fiber* f = s->fiber;
    if (f->state != FiberState::ioWait) return;
    f->seen.events[s->index] |= e.events;
    queue(f);
  }

  int msToFirstTimer() const {
    if (timers_.empty()) return -1;
    const auto left = timers_.begin()->first - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: a wake-up just before the deadline would only sleep again.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
  }

  void expireTimers() {
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      Fiber* f = timers_.begin()->second;
      timers_.erase(timers_.begin());
      f->timed = false;
      queue(f);
    }
  }

  void run() {
    currentWorker = this;
    epoll_event events[maxEvents];
    for (;;) {
      takeInbox();
      runQueued();
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (quit_ && fibers_.empty() && fresh_.empty()) break;
      }
      const int timeoutMs = runnable_.empty() ? msToFirstTimer() : 0;
      int n = 0;
      if (spin_ > 0 && timeoutMs != 0) {
        n = busyPoll([&] { return epoll_wait(epollFd_, events, maxEvents, 0); }, spin_);
      }
      if (n == 0) n = epoll_wait(epollFd_, events, maxEvents, timeoutMs);
      if (n < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = 0;
      }
      for (int i = 0; i < n; ++i) dispatch(events[i]);
      expireTimers();
    }
    currentWorker = nullptr;
  }

  friend int loopWait(const LoopWant& want, LoopSeen& seen);
  friend void runBlocking(const std::function<void()>& fn);

  int epollFd_ = -1;
  int wakeFd_ = -1;
  int shutdownFd_;
  int spin_;
  HelperThreads& helpers_;
  std::thread thread_;
  std::atomic<int> sessions_{0};

  std::mutex lock_;
  std::vector<Fiber*> fresh_;         // under lock_
  std::vector<Fiber*> finishedJobs_;  // under lock_
  bool quit_ = false;                 // under lock_

  // The worker's thread only.
#ifdef PGGATE_OWN_SWITCH
  void* mainSp_ = nullptr;
#else
  ucontext_t main_{};
#endif
  std::unordered_set<Fiber*> fibers_;
  std::vector<Fiber*> runnable_;
  std::multimap<Clock::time_point, Fiber*> timers_;
  bool stopping_ = false;
  const void* mainBottom_ = nullptr;
  std::size_t mainSize_ = 0;
};

EventLoop::EventLoop(int workers, int shutdownFd, int spinMicros)
    : shutdownFd_(shutdownFd), spinMicros_(spinMicros), helpers_(new HelperThreads) {
  for (int i = 0; i < std::max(1, workers); ++i)
    workers_.push_back(std::make_unique<Worker>(shutdownFd_, spinMicros_, *helpers_));
}

EventLoop::~EventLoop() {
  // A session that told the listener it ended is still leaving its stack (its
  // captures are being destroyed): a moment for that before the verdict.
  auto busy = [this] {
    for (const auto& w : workers_) {
      if (w->sessions() > 0) return true;
    }
    return false;
  };
  for (int i = 0; i < 2000 && busy(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (busy()) {
    // The process is ending with sessions still running: they are let go,
    // with what they use.
    for (auto& w : workers_) (void)w.release();
    (void)helpers_.release();
    return;
  }
  workers_.clear();
  helpers_.reset();
}

bool EventLoop::start(std::string& error) {
  for (auto& w : workers_) {
    if (!w->start(error)) return false;
  }
  return true;
}

void EventLoop::spawn(std::function<void()> body) {
  auto fiber = std::make_unique<Fiber>();
  void* mapping = ::mmap(nullptr, guardBytes + stackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  fiber->mapping = static_cast<char*>(mapping);
  ::mprotect(fiber->mapping, guardBytes, PROT_NONE);
#ifdef PGGATE_VALGRIND_STACKS
  fiber->valgrindStack =
      VALGRIND_STACK_REGISTER(fiber->stackBottom(), fiber->stackBottom() + stackBytes);
#endif
  fiber->body = std::move(body);
  Worker* least = workers_.front().get();
  for (const auto& w : workers_) {
    if (w->sessions() < least->sessions()) least = w.get();
  }
  least->add(std::move(fiber));
}

int EventLoop::defaultWorkers() {
  const unsigned cpus = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cpus / 2), 1, 8);
}

bool inLoopSession() noexcept { return currentFiber != nullptr; }

int loopWait(const LoopWant& want, LoopSeen& seen) {
  Fiber* f = currentFiber;
  if (f == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return f->worker->wait(f, want, seen);
}

void runBlocking(const std::function<void()>& fn) {
  Fiber* f = currentFiber;
  if (f == nullptr) {
    fn();
    return;
  }
  f->worker->block(f, fn);
  f->state = FiberState::running;
}

int pollOne(int fd, short events, short& revents, int timeoutMs) {
  revents = 0;
  if (!inLoopSession()) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    revents = p.revents;
    return r;
  }
  LoopWant want;
  want.fds[0] = fd;
  want.events[0] = static_cast<unsigned short>(events);
  want.watchShutdown = false;
  want.timeoutMs = timeoutMs;
  LoopSeen seen;
  const int r = loopWait(want, seen);
  revents = static_cast<short>(seen.events[0]);
  return r;
}

}  // namespace pggate
