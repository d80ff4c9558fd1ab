// The process-wide count of bytes held for clients.
#include "gateway/held_bytes.h"

#include <atomic>

namespace pggate {
namespace {
std::atomic<std::size_t> heldTotal{0};
}  // namespace

HeldBytes::~HeldBytes() { set(0); }

void HeldBytes::set(std::size_t bytes) noexcept {
  // Called for every batch of rows; the share seldom changes, and an unchanged
  // one must not touch the count all sessions write to.
  if (bytes == mine_) return;
  if (bytes > mine_) heldTotal += bytes - mine_;
  else heldTotal -= mine_ - bytes;
  mine_ = bytes;
}

bool HeldBytes::overBudget(std::size_t budget) noexcept { return heldTotal.load() > budget; }
std::size_t HeldBytes::total() noexcept { return heldTotal.load(); }

}  // namespace pggate
