// The counting, failing standard allocator and the starved-pool fixture.
#include "failing_allocator.h"

#include <cstdlib>

#include "text/string_pool.h"

namespace plugin_test {

namespace {

// Swaps the plugin's allocation functions for versions that log each call and fail on request, and
// puts the old ones back on destruction. The replacements carry no object pointer, so counters,
// logs and the saved functions are shared by the whole file, and only one FailingAllocator may
// exist at a time. StarvedPool uses the failures to run the string pool dry.
plugin::StandardAllocator saved;
int callsSinceArm = 0;
int failAt = 0;        // 0: none; n: the nth call since armed
bool failEvery = false;
std::vector<size_t> requestLog;
std::vector<void*> releaseLog;

bool shouldFail() {
  ++callsSinceArm;
  // The count is raised first, so failCall(1) hits the very next call, and failAt 0 matches none.
  return failEvery || callsSinceArm == failAt;
}

void* countingAllocate(size_t n) {
  // Logged before the decision, so refused requests appear too.
  requestLog.push_back(n);
  return shouldFail() ? nullptr : std::malloc(n);
}

void* countingResize(void* block, size_t n) {
  requestLog.push_back(n);
  return shouldFail() ? nullptr : std::realloc(block, n);
}

void countingRelease(void* block) {
  if (block != nullptr) releaseLog.push_back(block);
  std::free(block);
}

}  // namespace

FailingAllocator::FailingAllocator() {
  saved = plugin::standardAllocator();
  plugin::standardAllocator() = {countingAllocate, countingResize, countingRelease};
  failNone();
  clearLog();
}

FailingAllocator::~FailingAllocator() { plugin::standardAllocator() = saved; }

void FailingAllocator::failCall(int n) {
  failEvery = false;
  failAt = n;
  callsSinceArm = 0;
}

void FailingAllocator::failAll() { failEvery = true; }

void FailingAllocator::failNone() {
  failEvery = false;
  failAt = 0;
}

const std::vector<size_t>& FailingAllocator::requests() const { return requestLog; }
const std::vector<void*>& FailingAllocator::releases() const { return releaseLog; }

void FailingAllocator::clearLog() {
  requestLog.clear();
  releaseLog.clear();
}

void StarvedPool::starve() {
  allocator.failAll();
  // With the allocator failing, each class gives blocks until its stock is gone, then null ends
  // the loop.
  for (int c = 1; c < plugin::poolClasses; ++c) {
    while (void* block = plugin::poolAlloc(4 * c)) held_.emplace_back(block, 4 * c);
  }
  // Drops the requests made while draining, so that a test sees only its own.
  allocator.clearLog();
}

void StarvedPool::TearDown() {
  allocator.failNone();
  // The size must be the one asked for, as it tells the pool which class the block belongs to.
  for (const auto& [block, size] : held_) plugin::poolFree(block, size);
}

}  // namespace plugin_test
