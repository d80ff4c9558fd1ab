// Critical sections: re-entrant for their owner, exclusive between threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32.h"

namespace {

// Checks that a thread holding the section can enter it again without blocking, leaving once per
// entry, and that four threads adding to one counter under it lose no update.
TEST(CriticalSection, OwnerMayEnterAgain) {
  platform::CRITICAL_SECTION section;
  platform::InitializeCriticalSection(&section);
  platform::EnterCriticalSection(&section);
  platform::EnterCriticalSection(&section);
  platform::LeaveCriticalSection(&section);
  platform::LeaveCriticalSection(&section);
  platform::DeleteCriticalSection(&section);
}

TEST(CriticalSection, ThreadsTakeTurns) {
  platform::CRITICAL_SECTION section;
  platform::InitializeCriticalSection(&section);
  // A plain long, so only the section keeps the increments apart; overlapping ones could leave the
  // total short of 40000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        platform::EnterCriticalSection(&section);
        ++counter;
        platform::LeaveCriticalSection(&section);
      }
    });
  }
  // Joining comes first, so no thread still uses the counter or the section when they are read and
  // deleted.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  platform::DeleteCriticalSection(&section);
}

}  // namespace
