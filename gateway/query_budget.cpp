// The process-wide query-text budget and the leases taken from it.
#include "gateway/query_budget.h"

#include "gateway/protocol_limits.h"

namespace pggate {

// Leases raise one atomic counter by the bytes they still lack, and lower it by what they hold on
// reset, move assignment or destruction.
QueryBudget& sharedQueryBudget() {
  static QueryBudget budget(defaultQueryMemoryBytes);
  return budget;
}

bool QueryBudget::tryReserve(std::size_t bytes) noexcept {
  const std::size_t limit = this->limit();
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    // Testing bytes first keeps limit - bytes from wrapping; with limit 100 and bytes 30, used 70
    // fits and 71 fails.
    if (bytes > limit || used > limit - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void QueryBudget::release(std::size_t bytes) noexcept {
  used_.fetch_sub(bytes, std::memory_order_relaxed);
}

BudgetLease& BudgetLease::operator=(BudgetLease&& other) noexcept {
  if (this != &other) {
    // Without this the bytes already held here would stay counted.
    reset();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

bool BudgetLease::growTo(QueryBudget* budget, std::size_t bytes) noexcept {
  if (budget == nullptr || bytes <= bytes_) return true;
  // A lease remembers one budget to release to, so it cannot mix bytes of two.
  if (bytes_ > 0 && budget != budget_) return false;
  if (!budget->tryReserve(bytes - bytes_)) return false;
  budget_ = budget;
  bytes_ = bytes;
  return true;
}

void BudgetLease::reset() noexcept {
  if (budget_ != nullptr && bytes_ > 0) budget_->release(bytes_);
  // A later reset, such as the destructor's, then releases nothing twice.
  bytes_ = 0;
}

}  // namespace pggate
