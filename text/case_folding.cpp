// Case-insensitive comparison of byte texts through one folding table.
#include "text/encoded_string.h"

namespace plugin {

namespace {

// ASCII letters, then the lower-case Mac OS Roman letters with their capitals.
constexpr unsigned char macRomanCapitals[][2] = {
    {0x87, 0xE7}, {0x88, 0xCB}, {0x89, 0xE5}, {0x8A, 0x80}, {0x8B, 0xCC}, {0x8C, 0x81},
    {0x8D, 0x82}, {0x8E, 0x83}, {0x8F, 0xE9}, {0x90, 0xE6}, {0x91, 0xE8}, {0x92, 0xEA},
    {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC}, {0x96, 0x84}, {0x97, 0xEE}, {0x98, 0xF1},
    {0x99, 0xEF}, {0x9A, 0x85}, {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4}, {0x9E, 0xF3},
    {0x9F, 0x86}, {0xBE, 0xAE}, {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9}, {0xF5, 0x49},
};

// Starts from the identity, so a byte without a capital folds to itself; the later loops overwrite
// only the letters. Folding is a single step: 0xF5 gives 0x49, 'I'.
constexpr std::array<unsigned char, 256> makeUpperCaseTable() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  for (const auto& pair : macRomanCapitals) table[pair[0]] = pair[1];
  return table;
}

}  // namespace

// Built from a constant expression, so the table is ready before any dynamic initializer runs.
const std::array<unsigned char, 256> upperCaseTable = makeUpperCaseTable();

// The counts alone end the texts, so zero bytes compare like others. Order follows folded values:
// '_' (0x5F) sorts after 'a', which folds to 0x41.
int compareBytesNoCase(const char* a, int32_t aCount, const char* b, int32_t bCount) {
  for (int32_t i = 0; i < aCount && i < bCount; ++i) {
    // Where char is signed, 0x8A would index at -118 without the cast.
    unsigned char x = upperCaseTable[static_cast<unsigned char>(a[i])];
    unsigned char y = upperCaseTable[static_cast<unsigned char>(b[i])];
    if (x > y) return 1;
    if (x < y) return -1;
  }
  // The common part is equal, so the shorter text sorts first: "ab" against "ABC" gives -1.
  if (aCount > bCount) return 1;
  if (bCount > aCount) return -1;
  return 0;
}

int compareTextNoCase(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    unsigned char x = upperCaseTable[static_cast<unsigned char>(*a)];
    unsigned char y = upperCaseTable[static_cast<unsigned char>(*b)];
    // Only byte 0 folds to 0, so when one text ends first the tests below return before either
    // pointer passes its terminator.
    if (x == 0 && y == 0) return 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
}

}  // namespace plugin
