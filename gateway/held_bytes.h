// The bytes of answers the gateway holds for its clients, per session and in
// total, so every session can see when the process-wide budget is spent.
#pragma once

#include <cstddef>

namespace pggate {

// One session's share of the process-wide count; its share leaves the count
// when it is destroyed.
class HeldBytes {
 public:
  HeldBytes() = default;
  ~HeldBytes();
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  // Makes `bytes` this session's share.
  void set(std::size_t bytes) noexcept;
  // True when all sessions together hold more than `budget` bytes.
  static bool overBudget(std::size_t budget) noexcept;
  static std::size_t total() noexcept;

 private:
  std::size_t mine_ = 0;
};

}  // namespace pggate
