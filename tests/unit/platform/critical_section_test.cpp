// Critical sections: re-entrant for their owner, exclusive between threads.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace {

// Runs body on a thread of its own and answers whether it ended within the
// limit. A body that hangs is left behind, detached, so the test fails with a
// reason instead of hanging; what it uses is shared, so nothing it holds dies.
bool endsWithin(std::chrono::seconds limit, std::function<void()> body) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread([ended, body] {
    body();
    ended->set_value();
  }).detach();
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(CriticalSection, OwnerMayEnterAgain) {
  auto section = std::make_shared<platform::CRITICAL_SECTION>();
  platform::InitializeCriticalSection(section.get());
  ASSERT_TRUE(endsWithin(std::chrono::seconds(10), [section] {
    platform::EnterCriticalSection(section.get());
    platform::EnterCriticalSection(section.get());
    platform::LeaveCriticalSection(section.get());
    platform::LeaveCriticalSection(section.get());
  })) << "the owner's second entry waited for the owner";
  // Left as often as entered, the section is free for another thread.
  ASSERT_TRUE(endsWithin(std::chrono::seconds(10), [section] {
    platform::EnterCriticalSection(section.get());
    platform::LeaveCriticalSection(section.get());
  })) << "two leaves did not free the section the owner entered twice";
  platform::DeleteCriticalSection(section.get());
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
