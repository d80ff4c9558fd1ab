// Test fixture: swaps the text subsystem's standard allocator for one that
// counts calls and fails them on demand, and can starve the string pool.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace plugin_test {

// Installs the counting allocator for its lifetime; fails nothing until told.
class FailingAllocator {
 public:
  FailingAllocator();
  ~FailingAllocator();
  // Fail only the nth allocate/resize call from now on (1-based).
  void failCall(int n);
  // Fail every allocate/resize call from now on.
  void failAll();
  // Fail nothing from now on.
  void failNone();
  // Sizes asked for by allocate/resize calls since the last clear, and blocks released.
  const std::vector<size_t>& requests() const;
  const std::vector<void*>& releases() const;
  void clearLog();
};

// Drains every pool class and leaves the pool without a chunk, with the
// standard allocator failing; the held blocks go back at the end of the test.
// Afterwards each pool request needs the standard allocator again.
class StarvedPool : public ::testing::Test {
 protected:
  void SetUp() override { starve(); }
  void TearDown() override;
  // Fails the allocator and drains the pool again (after the test made strings).
  void starve();
  FailingAllocator allocator;

 private:
  std::vector<std::pair<void*, int>> held_;
};

}  // namespace plugin_test
