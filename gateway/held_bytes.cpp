// The process-wide count of bytes held for clients.
#include "gateway/held_bytes.h"

#include <atomic>

namespace pggate {
namespace {
std::atomic<std::size_t> heldTotal{0};
}  // namespace

HeldBytes::~HeldBytes() { set(0); }

void HeldBytes::set(std::size_t bytes) noexcept {
  if (bytes >= mine_) heldTotal += bytes - mine_;
  else heldTotal -= mine_ - bytes;
  mine_ = bytes;
}

bool HeldBytes::overBudget(std::size_t budget) noexcept { return heldTotal.load() > budget; }
std::size_t HeldBytes::total() noexcept { return heldTotal.load(); }

}  // namespace pggate
