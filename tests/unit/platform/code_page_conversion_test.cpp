// MultiByteToWideChar, WideCharToMultiByte and IsValidCodePage against known
// bytes. The same tables run against the Linux versions and, in the Windows
// build, against KERNEL32 itself; where the two answer differently, the case
// holds both answers and says why.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

using Units = std::vector<uint16_t>;

#if defined(_WIN32)
constexpr bool kernel32 = true;
#else
constexpr bool kernel32 = false;
#endif

// The answer this build expects: KERNEL32's where it has one of its own.
template <typename T>
T expectedHere(const T& linux, const std::optional<T>& windows) {
  return kernel32 && windows ? *windows : linux;
}

Units toWide(unsigned int codePage, const std::string& bytes) {
  int n = platform::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        nullptr, 0);
  Units units(static_cast<size_t>(n));
  if (n > 0) {
    int written = platform::MultiByteToWideChar(codePage, 0, bytes.data(),
                                                static_cast<int>(bytes.size()), units.data(), n);
    EXPECT_EQ(written, n);
  }
  return units;
}

std::string fromWide(unsigned int codePage, const Units& units) {
  int n = platform::WideCharToMultiByte(codePage, 0, units.data(), static_cast<int>(units.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0) {
    int written = platform::WideCharToMultiByte(codePage, 0, units.data(),
                                                static_cast<int>(units.size()), &bytes[0], n,
                                                nullptr, nullptr);
    EXPECT_EQ(written, n);
  }
  return bytes;
}

struct KnownText {
  unsigned int codePage;
  std::string bytes;
  Units units;
};

const KnownText knownTexts[] = {
    {1252, "A\xE9\x80\xFF", {0x41, 0xE9, 0x20AC, 0xFF}},
    {1252, "\x81\x8D\x8F\x90\x9D", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},  // undefined: C1 controls
    {932, "\x93\xFA\x96\x7B" "a\xB6\x5C\x7E", {0x65E5, 0x672C, 0x61, 0xFF76, 0x5C, 0x7E}},
    {65001, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00}},
    {10000, "\x8E\xDB\x9F", {0xE9, 0x20AC, 0xFC}},
    {28591, "\xE9\xFF", {0xE9, 0xFF}},
    {37, "\xC1\x6F", {0x41, 0x3F}},
    {1258, "a\xE1", {0x61, 0xE1}},  // iconv holds a last base letter back for a mark
};

TEST(CodePageConversion, KnownBytesBothWays) {
  for (const KnownText& known : knownTexts) {
    SCOPED_TRACE(known.codePage);
    EXPECT_EQ(toWide(known.codePage, known.bytes), known.units);
    EXPECT_EQ(fromWide(known.codePage, known.units), known.bytes);
  }
}

TEST(CodePageConversion, SizingAndShortDestinations) {
  const char text[] = "\x93\xFA\x96\x7B";  // two kanji in 932
  EXPECT_EQ(platform::MultiByteToWideChar(932, 0, text, 4, nullptr, 0), 2);
  uint16_t one[1];
  EXPECT_EQ(platform::MultiByteToWideChar(932, 0, text, 4, one, 1), 0);
  // -1: up to and including the NUL.
  uint16_t units[3] = {1, 1, 1};
  EXPECT_EQ(platform::MultiByteToWideChar(932, 0, text, -1, units, 3), 3);
  EXPECT_EQ(units[2], 0);

  const uint16_t wide[] = {0x65E5, 0x41, 0};
  EXPECT_EQ(platform::WideCharToMultiByte(932, 0, wide, 2, nullptr, 0, nullptr, nullptr), 3);
  char two[2];
  EXPECT_EQ(platform::WideCharToMultiByte(932, 0, wide, 2, two, 2, nullptr, nullptr), 0);
  char bytes[4] = {1, 1, 1, 1};
  EXPECT_EQ(platform::WideCharToMultiByte(932, 0, wide, -1, bytes, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string("\x93\xFA" "A\0", 4));
}

TEST(CodePageConversion, BadArgumentsFail) {
  uint16_t units[4];
  char bytes[4];
  const uint16_t wide[] = {0x41};
  EXPECT_EQ(platform::MultiByteToWideChar(1252, 0, nullptr, 1, units, 4), 0);
  EXPECT_EQ(platform::MultiByteToWideChar(1252, 0, "a", 0, units, 4), 0);
  EXPECT_EQ(platform::MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4), 0);
  EXPECT_EQ(platform::MultiByteToWideChar(12345, 0, "a", 1, units, 4), 0);
  EXPECT_EQ(platform::WideCharToMultiByte(1252, 0, wide, 0, bytes, 4, nullptr, nullptr), 0);
  EXPECT_EQ(platform::WideCharToMultiByte(12345, 0, wide, 1, bytes, 4, nullptr, nullptr), 0);

  // Refused by the Linux versions, taken by KERNEL32 (as Wine serves it). The
  // plugin passes flags 0, exact lengths and no default character for UTF-8.
  int used = 0;
  // KERNEL32 reads any negative length as "up to the NUL".
  EXPECT_EQ(platform::MultiByteToWideChar(1252, 0, "a", -2, units, 4), kernel32 ? 2 : 0);
  // MB_ERR_INVALID_CHARS (8) is a KERNEL32 flag; the Linux versions know flags 0 only.
  EXPECT_EQ(platform::MultiByteToWideChar(1252, 8, "a", 1, units, 4), kernel32 ? 1 : 0);
  // UTF-8 takes no default character and no report of its use: Windows
  // documents the refusal, Wine converts anyway.
  EXPECT_EQ(platform::WideCharToMultiByte(65001, 0, wide, 1, bytes, 4, nullptr, &used),
            kernel32 ? 1 : 0);
  EXPECT_EQ(platform::WideCharToMultiByte(65001, 0, wide, 1, bytes, 4, "?", nullptr),
            kernel32 ? 1 : 0);
}

TEST(CodePageConversion, UnrepresentableCharactersBecomeTheDefault) {
  struct Case {
    unsigned int codePage;
    Units units;
    const char* defaultChar;
    std::string expected;
    int expectedUsed;
    // KERNEL32 writes a look-alike ("best fit") where the Linux versions,
    // which have no such tables, write the default character.
    std::optional<std::string> bestFit = std::nullopt;
  };
  const Case cases[] = {
      {1252, {0x41, 0x65E5, 0x42}, nullptr, "A?B", 1},
      {1252, {0xD83D, 0xDE00}, nullptr, "??", 1},  // one default per UTF-16 unit
      {1252, {0x41, 0x42}, nullptr, "AB", 0},
      {1252, {0x3A9}, "*", "*", 1, "O"},   // Greek capital omega
      {932, {0xE9, 0x41}, nullptr, "?A", 1, "eA"},
      {936, {0x0E01}, nullptr, "?", 1},
      {37, {0x65E5}, nullptr, "\x6F", 1},  // EBCDIC's own question mark
      // Unicode tag characters (U+E0000-U+E007F) get one default per unit,
      // as other characters beyond the page do; iconv dropped them silently.
      {1252, {0x41, 0xDB40, 0xDC41, 0x42}, nullptr, "A??B", 1},
      {437, {0x41, 0xDB40, 0xDC41, 0x42}, nullptr, "A??B", 1},
      {850, {0xDB40, 0xDC01, 0xDB40, 0xDC7F}, nullptr, "????", 1},   // language tag, cancel tag
      {932, {0x41, 0xDB40, 0xDC20}, "*", "A**", 1},
      {28591, {0xDB40, 0xDC41, 0xE9}, nullptr, "??\xE9", 1},
      {37, {0xDB40, 0xDC41}, nullptr, "\x6F\x6F", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char bytes[8];
    int used = -1;
    int n = platform::WideCharToMultiByte(c.codePage, 0, c.units.data(),
                                          static_cast<int>(c.units.size()), bytes, 8,
                                          c.defaultChar, &used);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), expectedHere(c.expected, c.bestFit));
    EXPECT_EQ(used, kernel32 && c.bestFit ? 0 : c.expectedUsed);
  }
  // UTF-8 holds tag characters as they are.
  EXPECT_EQ(fromWide(65001, {0xDB40, 0xDC41}), "\xF3\xA0\x81\x81");
  // A lone surrogate has no UTF-8 form: U+FFFD.
  EXPECT_EQ(fromWide(65001, {0x41, 0xD800, 0x42}), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(fromWide(65001, {0xDC00}), "\xEF\xBF\xBD");
}

TEST(CodePageConversion, MalformedInputIsReplacedNotRejected) {
  struct Case {
    unsigned int codePage;
    std::string bytes;
    Units expected;
    // KERNEL32 (as Wine serves it) cuts some ill-formed sequences differently.
    std::optional<Units> kernel32Units = std::nullopt;
  };
  const Case cases[] = {
      {65001, "a\xFF" "b", {0x61, 0xFFFD, 0x62}},
      {65001, "\xE2\x82", {0xFFFD}},                          // cut off: one maximal subpart
      {65001, "\xE2\x82" "A", {0xFFFD, 0x41}},
      {65001, "\xC0\xAF", {0xFFFD, 0xFFFD}},                  // overlong: each byte alone
      // An encoded surrogate and a code above U+10FFFF: one U+FFFD per byte
      // here, as the Unicode standard advises; Wine takes lead and first trail together.
      {65001, "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, Units{0xFFFD, 0xFFFD}},
      {65001, "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD},
       Units{0xFFFD, 0xFFFD, 0xFFFD}},
      {65001, "\xF0\x9F\x98", {0xFFFD}},
      {932, "\x93", {0x30FB}},                                // lead byte at the end
      // A lead byte before a byte that cannot trail: here the second byte is
      // read again on its own; KERNEL32 drops the pair as one character.
      {932, "\x93 A", {0x30FB, 0x20, 0x41}, Units{0x30FB, 0x41}},
      // A pair 949 leaves undefined, where glibc's converter reports the fault
      // after the pair (at the very end of the text here): the lead byte
      // becomes the default and the second byte is read again, as for 932.
      {949, "\xA2\xE8", {0x30FB, 0x30FB}, Units{0x003F}},
      {949, "\xA2\xE8" "A", {0x30FB, 0x30FB, 0x41}, Units{0x003F, 0x41}},
      // Read again, E8 opens a pair of its own (E8B0) and leaves A1 alone at the end.
      {949, "\xB0\xA1\xA2\xE8\xB0\xA1", {0xAC00, 0x30FB, 0x761F, 0x30FB},
       Units{0xAC00, 0x003F, 0xAC00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(toWide(c.codePage, c.bytes), expectedHere(c.expected, c.kernel32Units));
  }
}

TEST(CodePageConversion, LargeTextsConvertInFull) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += "\xC3\xA9" "a";
  Units units = toWide(65001, bytes);
  ASSERT_EQ(units.size(), 200000u);
  EXPECT_EQ(units[199998], 0xE9);
  EXPECT_EQ(fromWide(65001, units), bytes);
}

TEST(IsValidCodePage, GoodAndBadPages) {
  for (unsigned int good : {37u, 437u, 708u, 850u, 932u, 936u, 949u, 950u, 1250u, 1252u, 1258u,
                            1361u, 10000u, 10029u, 28591u, 28605u, 65001u}) {
    EXPECT_NE(platform::IsValidCodePage(good), 0) << good;
  }
  // 1200/1201: KERNEL32 leaves UTF-16 to managed code, so conversions refuse it.
  for (unsigned int bad : {0u, 1u, 851u, 1200u, 1201u, 9999u, 65535u, 900000u}) {
    EXPECT_EQ(platform::IsValidCodePage(bad), 0) << bad;
  }
  const uint16_t wide[] = {0x41};
  uint16_t units[2];
  EXPECT_EQ(platform::MultiByteToWideChar(1200, 0, "A\0", 2, units, 2), 0);
  EXPECT_EQ(platform::WideCharToMultiByte(1200, 0, wide, 1, nullptr, 0, nullptr, nullptr), 0);
}

}  // namespace
