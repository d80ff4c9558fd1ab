// A process-wide budget for the query text the gateway holds for its clients.
#pragma once

#include <atomic>
#include <cstddef>

namespace pggate {

// Bytes of query text all sessions together may hold; a reservation that would
// pass the limit fails, so many clients sending large texts at once get an
// error each instead of exhausting the gateway's memory.
class QueryBudget {
 public:
  explicit QueryBudget(std::size_t limit) : limit_(limit) {}
  // A new limit holds for reservations from now on; what is taken stays taken.
  void setLimit(std::size_t limit) noexcept { limit_.store(limit, std::memory_order_relaxed); }
  QueryBudget(const QueryBudget&) = delete;
  QueryBudget& operator=(const QueryBudget&) = delete;

  // Takes `bytes` from the budget; false (and nothing taken) when they do not fit.
  [[nodiscard]] bool tryReserve(std::size_t bytes) noexcept;
  void release(std::size_t bytes) noexcept;
  std::size_t used() const noexcept { return used_.load(std::memory_order_relaxed); }
  std::size_t limit() const noexcept { return limit_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> limit_;
  std::atomic<std::size_t> used_{0};
};

// The one budget of the gateway process (limit defaultQueryMemoryBytes until set).
QueryBudget& sharedQueryBudget();

// Bytes taken from a budget, given back when the lease ends. Movable, so the
// reservation made while a text arrived travels with the text.
class BudgetLease {
 public:
  BudgetLease() = default;
  BudgetLease(QueryBudget* budget, std::size_t bytes) noexcept : budget_(budget), bytes_(bytes) {}
  BudgetLease(BudgetLease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
    other.bytes_ = 0;
  }
  BudgetLease& operator=(BudgetLease&& other) noexcept;
  BudgetLease(const BudgetLease&) = delete;
  BudgetLease& operator=(const BudgetLease&) = delete;
  ~BudgetLease() { reset(); }

  // Grows the lease to at least `bytes` in total; false when the budget has no room
  // (the lease keeps what it had).
  [[nodiscard]] bool growTo(QueryBudget* budget, std::size_t bytes) noexcept;
  void reset() noexcept;
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  QueryBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace pggate
