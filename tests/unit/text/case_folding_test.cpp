// The folding table, the two no-case comparisons and commonEncoding.
#include <gtest/gtest.h>

#include <string>

#include "text/encoded_string.h"

namespace {

using plugin::compareBytesNoCase;
using plugin::compareTextNoCase;
using plugin::upperCaseTable;

// Pins the folding table first, by sample entries and by the number of entries that change, then
// the two comparisons, where bytes that fold alike must count as equal. One comparison takes
// lengths and the other stops at a zero byte, and both must return exactly -1, 0 or 1. The last
// test covers the single tag that two texts can share, or EncUnknown where there is none.
TEST(UpperCaseTable, FoldsAsciiAndMacRomanLettersOnly) {
  EXPECT_EQ(upperCaseTable['a'], 'A');
  EXPECT_EQ(upperCaseTable['z'], 'Z');
  EXPECT_EQ(upperCaseTable['A'], 'A');
  EXPECT_EQ(upperCaseTable['{'], '{');
  EXPECT_EQ(upperCaseTable[0x8A], 0x80);
  EXPECT_EQ(upperCaseTable[0x87], 0xE7);
  // A byte from the upper half may fold into ASCII: this one becomes 'I'.
  EXPECT_EQ(upperCaseTable[0xF5], 0x49);
  EXPECT_EQ(upperCaseTable[0xD8], 0xD9);
  int changed = 0;
  for (int i = 0; i < 256; ++i) changed += upperCaseTable[i] != i;
  // 26 ASCII letters and 30 upper-half bytes change. The samples above would miss a stray extra
  // entry; this count does not.
  EXPECT_EQ(changed, 26 + 30);
}

TEST(CompareNoCase, CountedRanges) {
  using namespace std::string_literals;
  struct Case {
    std::string a;
    std::string b;
    int expected;
  };
  // When one text is the start of the other, the shorter sorts first. In the last case "A" and the
  // zero byte match, then 'B' against 'C' gives -1; the s suffix keeps the bytes after the zero.
  const Case cases[] = {
      {"abc", "ABC", 0}, {"ab", "abc", -1}, {"abc", "ab", 1},    {"b", "A", 1},
      {"A", "b", -1},    {"\x8A", "\x80", 0}, {"", "", 0},       {"", "a", -1},
      {"a\0b"s, "A\0c"s, -1},  // counted: zero bytes are compared like any other
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareBytesNoCase(c.a.data(), static_cast<int32_t>(c.a.size()), c.b.data(),
                                 static_cast<int32_t>(c.b.size())),
              c.expected)
        << c.a << " / " << c.b;
  }
}

TEST(CompareNoCase, ZeroTerminatedTexts) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // A null pointer is not the same as empty text: it sorts before it, and two nulls are equal.
  const Case cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1}, {"", "", 0},
      {"Table", "TABLE", 0}, {"tab", "table", -1}, {"tables", "TABLE", 1}, {"\x8A", "\x80", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareTextNoCase(c.a, c.b), c.expected)
        << (c.a ? c.a : "(none)") << " / " << (c.b ? c.b : "(none)");
  }
}

TEST(CommonEncoding, Rules) {
  using plugin::EncAscii;
  using plugin::EncUnknown;
  using plugin::EncUtf16;
  using plugin::EncUtf8;
  struct Case {
    plugin::TextEncoding a, b, expected;
  };
  // Equal tags give that tag. EncAscii yields to the other tag in either order, except to
  // EncUtf16, 0x0103 and EncUnknown. Two different tags without EncAscii among them give
  // EncUnknown.
  const Case cases[] = {
      {0x0500, 0x0500, 0x0500},       {EncUtf16, EncUtf16, EncUtf16},
      {EncAscii, 0x0000, 0x0000},     {0x0000, EncAscii, 0x0000},
      {EncAscii, EncUtf8, EncUtf8},   {EncUtf8, EncAscii, EncUtf8},
      {EncAscii, EncUtf16, EncUnknown}, {0x0103, EncAscii, EncUnknown},
      {EncAscii, EncUnknown, EncUnknown}, {0x0000, 0x0500, EncUnknown},
      {EncUtf8, 0x0500, EncUnknown},  {EncAscii, 0x0200, 0x0200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plugin::commonEncoding(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
  }
}

}  // namespace
