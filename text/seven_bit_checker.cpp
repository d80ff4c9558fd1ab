// The seven-bit checker and isSevenBit.
#include "text/seven_bit_checker.h"

#include <cstring>

#include "text/text_encoding.h"

namespace plugin {

namespace {

// Tests eight bytes at a time: any high bit in a word means a byte >= 0x80.
class WordSevenBitChecker final : public SevenBitChecker {
 public:
  bool allSevenBit(const char* bytes, int32_t count) const override {
    constexpr uint64_t HighBits = 0x8080808080808080ull;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word & HighBits) return false;
    }
    for (; i < count; ++i) {
      if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
  }
};

}  // namespace

const SevenBitChecker& sevenBitChecker() {
  static const SevenBitChecker* checker = new WordSevenBitChecker;  // never freed, by design
  return *checker;
}

bool isSevenBit(const EncodedString& s) {
  if (s.length() == 0) return true;
  if (isUtf16Range(s.encoding())) return false;
  return sevenBitChecker().allSevenBit(s.text(), s.length());
}

}  // namespace plugin
