// The seven-bit checker: answers whether a byte range holds only bytes below 0x80.
#pragma once
#include <cstdint>

namespace plugin {

class SevenBitChecker {
 public:
  virtual ~SevenBitChecker() = default;
  virtual bool allSevenBit(const char* bytes, int32_t count) const = 0;
};

// The process-wide checker, made on first use and kept for the process.
const SevenBitChecker& sevenBitChecker();

}  // namespace plugin
