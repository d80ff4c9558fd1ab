// GetTickCount follows the monotonic clock in milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/win32.h"

namespace {

#if !defined(_WIN32)
// The Linux version reads CLOCK_MONOTONIC; KERNEL32's count has its own source.
uint32_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

TEST(GetTickCount, FollowsTheMonotonicClock) {
  uint32_t before = monotonicMilliseconds();
  uint32_t tick = platform::GetTickCount();
  uint32_t after = monotonicMilliseconds();
  EXPECT_LE(before, tick);
  EXPECT_LE(tick, after);
}
#endif

TEST(GetTickCount, NeverGoesBackAndAdvancesWithSleep) {
  uint32_t first = platform::GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  uint32_t second = platform::GetTickCount();
  // Unsigned difference, the way callers measure across a wrap.
  EXPECT_GE(static_cast<uint32_t>(second - first), 29u);
}

}  // namespace
