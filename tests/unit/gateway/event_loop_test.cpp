// The event loop's workers: many sessions of one worker each see only their
// own descriptors, a blocking call of one never holds up the others, a wait
// ends at its time limit, and the gateway's stop ends the waits that watch it
// (and only those).
#include "gateway/event_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using pggate::EventLoop;
using pggate::LoopSeen;
using pggate::LoopWant;

// What the sessions report back to the test's thread.
class Outcomes {
 public:
  void add(const std::string& outcome) {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(outcome);
    changed_.notify_all();
  }
  // The outcomes once `count` came (fewer when a broken loop never sends them).
  std::vector<std::string> await(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// Reads one byte from fd in a loop session; '\0' when the wait failed.
char readByte(int fd) {
  LoopWant want;
  want.fds[0] = fd;
  want.events[0] = EPOLLIN;
  LoopSeen seen;
  if (pggate::loopWait(want, seen) != 1 || (seen.events[0] & EPOLLIN) == 0) return '\0';
  char c = '\0';
  return ::read(fd, &c, 1) == 1 ? c : '\0';
}

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(stop_), 0); }
  void TearDown() override {
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  int stop_[2] = {-1, -1};
};

TEST_F(EventLoopTest, ManySessionsOfOneWorkerEachGetTheirOwnBytes) {
  constexpr int sessions = 40;
  Outcomes outcomes;
  std::vector<std::array<int, 2>> pairs(sessions);
  {
    EventLoop loop(1, stop_[0], 0);
    std::string error;
    ASSERT_TRUE(loop.start(error)) << error;
    for (int i = 0; i < sessions; ++i) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pairs[i].data()), 0);
      const int fd = pairs[i][1];
      loop.spawn([fd, i, &outcomes] {
        EXPECT_TRUE(pggate::inLoopSession());
        std::string got;
        for (int k = 0; k < 3; ++k) got += readByte(fd);
        outcomes.add(std::to_string(i) + ":" + got);
      });
    }
    // Written in the reverse order, a byte a turn: each session waits in turn.
    for (int k = 0; k < 3; ++k) {
      for (int i = sessions - 1; i >= 0; --i) {
        const char c = static_cast<char>('a' + (i + k) % 26);
        ASSERT_EQ(::write(pairs[i][0], &c, 1), 1);
      }
    }
    const std::vector<std::string> seen = outcomes.await(sessions);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(sessions));
    for (int i = 0; i < sessions; ++i) {
      std::string want = std::to_string(i) + ":";
      for (int k = 0; k < 3; ++k) want += static_cast<char>('a' + (i + k) % 26);
      EXPECT_NE(std::find(seen.begin(), seen.end(), want), seen.end()) << want;
    }
  }
  for (auto& p : pairs) {
    ::close(p[0]);
    ::close(p[1]);
  }
  EXPECT_FALSE(pggate::inLoopSession());
}

TEST_F(EventLoopTest, ABlockingCallHoldsUpOnlyItsOwnSession) {
  Outcomes outcomes;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  std::atomic<bool> released{false};
  {
    EventLoop loop(1, stop_[0], 0);
    std::string error;
    ASSERT_TRUE(loop.start(error)) << error;
    // The first session blocks until the second one has run on the same
    // worker: on the worker's own thread the call would never return.
    loop.spawn([&] {
      pggate::runBlocking([&] {
        for (int i = 0; i < 20000 && !released.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      outcomes.add(released.load() ? "blocked one done" : "blocked one timed out");
    });
    loop.spawn([&] {
      const char c = readByte(pair[1]);
      released = true;
      outcomes.add(std::string("other one read ") + c);
    });
    ASSERT_EQ(::write(pair[0], "x", 1), 1);
    const std::vector<std::string> seen = outcomes.await(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"other one read x", "blocked one done"}));
    // An exception of the call reaches the session.
    loop.spawn([&] {
      try {
        pggate::runBlocking([] { throw std::runtime_error("no login"); });
        outcomes.add("no exception");
      } catch (const std::runtime_error& e) {
        outcomes.add(e.what());
      }
    });
    EXPECT_EQ(outcomes.await(3).back(), "no login");
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(EventLoopTest, TimeLimitsAndTheStop) {
  Outcomes outcomes;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  {
    EventLoop loop(2, stop_[0], 0);
    std::string error;
    ASSERT_TRUE(loop.start(error)) << error;
    loop.spawn([&] {
      LoopWant want;
      want.fds[0] = pair[1];
      want.events[0] = EPOLLIN;
      want.timeoutMs = 30;
      LoopSeen seen;
      const int r = pggate::loopWait(want, seen);
      outcomes.add("timed: " + std::to_string(r));
      // A look answers at once, with what is there.
      want.timeoutMs = 0;
      want.events[0] = EPOLLOUT;
      const int look = pggate::loopWait(want, seen);
      outcomes.add("look: " + std::to_string(look) +
                   ((seen.events[0] & EPOLLOUT) ? " out" : " nothing"));
    });
    EXPECT_EQ(outcomes.await(2), (std::vector<std::string>{"timed: 0", "look: 1 out"}));
    // Two sessions wait without a limit; the stop ends the one that watches it.
    loop.spawn([&] {
      LoopWant want;
      want.fds[0] = pair[1];
      want.events[0] = EPOLLIN;
      LoopSeen seen;
      const int r = pggate::loopWait(want, seen);
      outcomes.add("watching: " + std::to_string(r) + (seen.shutdown ? " stop" : ""));
    });
    loop.spawn([&] {
      short revents = 0;
      const int r = pggate::pollOne(pair[1], POLLIN, revents, 300);
      outcomes.add("not watching: " + std::to_string(r));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(stop_[1], "s", 1), 1);
    const std::vector<std::string> seen = outcomes.await(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2], "watching: 1 stop");
    EXPECT_EQ(seen[3], "not watching: 0");
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
