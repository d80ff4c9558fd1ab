// TextEncodingUtil: code pages, system encoding, unifying, joins, comparison and conversion.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "test_strings.h"
#include "text/text_encoding.h"

namespace {

using namespace std::string_literals;
using plugin::EncAscii;
using plugin::EncodedString;
using plugin::EncUnknown;
using plugin::EncUtf16;
using plugin::EncUtf8;
using plugin::TextEncoding;
using plugin_test::bytesOf;
using plugin_test::make;

constexpr TextEncoding MacRoman = 0x0000;
constexpr TextEncoding WindowsLatin1 = 0x0500;
constexpr TextEncoding ShiftJis = 0x0A01;
constexpr TextEncoding EucJp = 0x0920;
constexpr TextEncoding NoCodePage = 0x0300;

TEST(CodePageForEncoding, Table) {
#if defined(_WIN32)
  const bool macJapanese = true;    // KERNEL32 has code page 10001
#else
  const bool macJapanese = false;   // iconv has no Mac Japanese, so neither has the Linux build
#endif
  struct Case {
    TextEncoding tag;
    uint32_t codePage;
    bool valid;
  };
  const Case cases[] = {
      {0x0206, 708, true},          {0xFFFF0000u | 1252, 1252, true},  // the escape
      {0xFFFF0000u | 850, 850, true}, {0xFFFF0000u, 0, false},
      {0xFFFF0000u | 4321, 4321, false}, {0x0300, 0, false},
      {EncUtf8, 65001, true},       {0x0103, 1200, true},   {EncUtf16, 1200, true},
      {0x0101, 1200, true},         {0x08000103, 1200, true}, {0x0000, 10000, true},
      {0x0201, 28591, true},        {0x0205, 28595, true},  {0x0207, 28597, true},
      {0x020F, 28605, true},        {0x0400, 437, true},    {0x041D, 874, true},
      {0x0420, 932, true},          {0x0423, 950, true},    {WindowsLatin1, 1252, true},
      {0x0501, 1250, true},         {0x0508, 1258, true},   {0x0510, 1361, true},
      {EncAscii, 1252, true},       {0x0631, 936, true},    {ShiftJis, 932, true},
      {0x0C01, 37, true},           {0x0C02, 37, true},     {EucJp, 900000, true},
      {0x0820, 900001, true},       {0x0411, 851, false},   {0x0001, 10001, macJapanese},
  };
  for (const Case& c : cases) {
    uint32_t codePage = 12345;
    EXPECT_EQ(plugin::codePageForEncoding(c.tag, &codePage), c.valid) << std::hex << c.tag;
    EXPECT_EQ(codePage, c.codePage) << std::hex << c.tag;
  }
}

TEST(CodePageForEncoding, SystemBaseIsTheUsersCodePage) {
  uint32_t expected = 0;
  ASSERT_TRUE(plugin::codePageForEncoding(plugin::systemEncoding(), &expected));
  for (TextEncoding tag : {EncUnknown, 0xFFFFFFFFu, 0x0800FFFFu}) {
    uint32_t codePage = 0;
    EXPECT_TRUE(plugin::codePageForEncoding(tag, &codePage)) << std::hex << tag;
    EXPECT_EQ(codePage, expected) << std::hex << tag;
  }
}

TEST(SystemEncoding, FromTheUserLanguage) {
  struct Case {
    uint16_t langId;
    TextEncoding tag;
    uint32_t codePage;
  };
  const Case cases[] = {
      {2052, 0x0423, 950}, {1028, 0x0423, 950}, {3076, 0x0423, 950}, {4100, 0x0423, 950},
      {1041, 0x0A01, 932}, {1033, 0x0500, 1252}, {1031, 0x0500, 1252}, {1042, 0x0500, 1252},
  };
  for (const Case& c : cases) {
    TextEncoding tag = plugin::encodingForLanguage(c.langId);
    EXPECT_EQ(tag, c.tag) << c.langId;
    uint32_t codePage = 0;
    EXPECT_TRUE(plugin::codePageForEncoding(tag, &codePage));
    EXPECT_EQ(codePage, c.codePage) << c.langId;
  }
  EXPECT_EQ(plugin::systemEncoding(), plugin::encodingForLanguage(platform::GetUserDefaultLangID()));
}

TEST(UnifyEncodings, TargetRules) {
  struct Case {
    std::string bytes1;
    TextEncoding tag1;
    std::string bytes2;
    TextEncoding tag2;
    TextEncoding shared;
    std::string after1;
    TextEncoding afterTag1;
    std::string after2;
    TextEncoding afterTag2;
  };
  const Case cases[] = {
      // Two single-byte encodings meet in UTF-8.
      {"\x8E", MacRoman, "\xE9", WindowsLatin1, EncUtf8, "\xC3\xA9", EncUtf8, "\xC3\xA9", EncUtf8},
      // UTF-16 wins unless UTF-8 is one of the two.
      {"A\0"s, EncUtf16, "\xE9", WindowsLatin1, EncUtf16, "A\0"s, EncUtf16, "\xE9\0"s, EncUtf16},
      {"A\0"s, EncUtf16, "b", EncUtf8, EncUtf8, "A", EncUtf8, "b", EncUtf8},
      // Unknown text is never converted.
      {"\xE9", WindowsLatin1, "\xE9", EncUnknown, EncUnknown, "\xE9", WindowsLatin1, "\xE9", EncUnknown},
      // Valid together as they stand.
      {"a", EncAscii, "\xE9", WindowsLatin1, WindowsLatin1, "a", EncAscii, "\xE9", WindowsLatin1},
      {"a", EncAscii, "\xC3\xA9", EncUtf8, EncUtf8, "a", EncAscii, "\xC3\xA9", EncUtf8},
      {"x", 0x0501, "x", 0x0501, 0x0501, "x", 0x0501, "x", 0x0501},
      // Empty strings.
      {"", EncAscii, "\xE9", WindowsLatin1, WindowsLatin1, "", EncAscii, "\xE9", WindowsLatin1},
      {"\xE9", WindowsLatin1, "", EncAscii, WindowsLatin1, "\xE9", WindowsLatin1, "", EncAscii},
      {"", EncAscii, "", EncAscii, EncAscii, "", EncAscii, "", EncAscii},
      // The second fails: the first stays converted, and nothing is shared.
      {"\xE9", WindowsLatin1, "\xE9", NoCodePage, EncUnknown, "\xC3\xA9", EncUtf8, "\xE9", NoCodePage},
      // The first fails: neither changes.
      {"\xE9", NoCodePage, "\xE9", WindowsLatin1, EncUnknown, "\xE9", NoCodePage, "\xE9", WindowsLatin1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tag1 << " " << c.tag2);
    EncodedString s1 = make(c.bytes1, c.tag1);
    EncodedString s2 = make(c.bytes2, c.tag2);
    EXPECT_EQ(plugin::unifyEncodings(&s1, &s2), c.shared);
    EXPECT_EQ(bytesOf(s1), c.after1);
    EXPECT_EQ(s1.encoding(), c.afterTag1);
    EXPECT_EQ(bytesOf(s2), c.after2);
    EXPECT_EQ(s2.encoding(), c.afterTag2);
  }
}

TEST(UnifyEncodingsDeathTest, BothHandlesAreRequired) {
  EncodedString s = make("a", EncAscii);
  EXPECT_DEATH(plugin::unifyEncodings(nullptr, &s), "s1 and s2, file TextEncodingUtil, line 1256");
  EXPECT_DEATH(plugin::unifyEncodings(&s, nullptr), "s1 and s2");
}

TEST(Concat, EmptySidesShareTheOtherRecord) {
  EncodedString a = make("abc", WindowsLatin1);
  EncodedString empty;
  EncodedString left = plugin::concat(a, empty);
  EXPECT_EQ(left.record(), a.record());
  EncodedString right = plugin::concat(empty, a);
  EXPECT_EQ(right.record(), a.record());
  EXPECT_EQ(a.record()->refCount, 3);
  EXPECT_EQ(plugin::concat(empty, empty).record(), nullptr);
}

TEST(Concat, JoinsAfterUnifying) {
  struct Case {
    std::string a;
    TextEncoding ta;
    std::string b;
    TextEncoding tb;
    std::string joined;
    TextEncoding tag;
  };
  const Case cases[] = {
      {"ab", WindowsLatin1, "\xE9", WindowsLatin1, "ab\xE9", WindowsLatin1},
      {"ab", EncAscii, "\xE9", WindowsLatin1, "ab\xE9", WindowsLatin1},
      {"\xE9", WindowsLatin1, "\x8E", MacRoman, "\xC3\xA9\xC3\xA9", EncUtf8},
      {"\xE9", WindowsLatin1, "\xFF", EncUnknown, "\xE9\xFF", EncUnknown},  // joined as they are
  };
  for (const Case& c : cases) {
    EncodedString a = make(c.a, c.ta);
    EncodedString b = make(c.b, c.tb);
    EncodedString joined = plugin::concat(a, b);
    EXPECT_EQ(bytesOf(joined), c.joined);
    EXPECT_EQ(joined.encoding(), c.tag);
    EXPECT_EQ(bytesOf(a), c.a);  // the operands are untouched
    EXPECT_EQ(a.encoding(), c.ta);
  }
}

TEST(AppendString, Rules) {
  EncodedString s = make("ab", WindowsLatin1);
  const plugin::StringRecord* before = s.record();
  s.appendString(EncodedString());
  EXPECT_EQ(s.record(), before);  // appending nothing changes nothing

  EncodedString other = make("\xE9", WindowsLatin1);
  EncodedString empty;
  empty.appendString(other);
  EXPECT_NE(empty.record(), other.record());  // a private copy, not a share
  EXPECT_EQ(bytesOf(empty), "\xE9");
  EXPECT_EQ(empty.encoding(), WindowsLatin1);

  s.appendString(other);
  EXPECT_EQ(bytesOf(s), "ab\xE9");
  EXPECT_EQ(s.encoding(), WindowsLatin1);
  s.appendString(make("\x8E", MacRoman));
  EXPECT_EQ(bytesOf(s), "ab\xC3\xA9\xC3\xA9");
  EXPECT_EQ(s.encoding(), EncUtf8);
  s.appendString(s);
  EXPECT_EQ(bytesOf(s), "ab\xC3\xA9\xC3\xA9" "ab\xC3\xA9\xC3\xA9");
}

TEST(Compare, CaseInsensitiveAfterUnifying) {
  struct Case {
    std::string a;
    TextEncoding ta;
    std::string b;
    TextEncoding tb;
    int expected;
  };
  const Case cases[] = {
      {"abc", EncAscii, "ABC", EncAscii, 0},
      {"ab", EncAscii, "abc", EncAscii, -1},
      {"b", EncAscii, "A", EncAscii, 1},
      {"\x8A", WindowsLatin1, "\x80", WindowsLatin1, 0},
      {"", EncAscii, "a", WindowsLatin1, -1},
      {"\xE9", WindowsLatin1, "\x8E", MacRoman, 0},  // both é once in UTF-8
      {"\xE9", WindowsLatin1, "\x8E", EncUnknown, 1},  // unknown: byte by byte
      {"A", EncAscii, "a\0"s, EncUtf16, 0},  // "A" becomes 41 00, equal to 61 00 folded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(plugin::compare(make(c.a, c.ta), make(c.b, c.tb)), c.expected);
  }
  EncodedString s = make("x", EncAscii);
  EncodedString copy(s);
  EXPECT_EQ(plugin::compare(s, copy), 0);
  EXPECT_EQ(plugin::compare(EncodedString(), EncodedString()), 0);
}

TEST(ConvertEncoding, RelabelsWhatIsValidAsItStands) {
  EncodedString ascii = make("\xE9", EncAscii);  // EncAscii is relabelled even with high bytes
  EncodedString utf8 = plugin::convertEncoding(ascii, EncUtf8);
  EXPECT_EQ(bytesOf(utf8), "\xE9");
  EXPECT_EQ(utf8.encoding(), EncUtf8);
  EXPECT_NE(utf8.record(), ascii.record());

  EncodedString sevenBit = make("plain", WindowsLatin1);
  EncodedString relabelled = plugin::convertEncoding(sevenBit, MacRoman);
  EXPECT_EQ(bytesOf(relabelled), "plain");
  EXPECT_EQ(relabelled.encoding(), MacRoman);

  EXPECT_EQ(plugin::convertEncoding(sevenBit, WindowsLatin1).record(), sevenBit.record());
  EXPECT_EQ(plugin::convertEncoding(sevenBit, EncUnknown).record(), sevenBit.record());
}

// Seven-bit text is relabelled only where its bytes mean the same characters
// in both encodings. ISO-2022-JP is always seven-bit: it came out as its
// escape sequences tagged UTF-8; ASCII text came out tagged EBCDIC unchanged.
TEST(ConvertEncoding, SevenBitTextIsRelabelledOnlyWhereItMeansTheSame) {
  constexpr TextEncoding Iso2022Jp = 0x0820;
  constexpr TextEncoding Ebcdic = 0x0C01;   // code page 37
  struct Case {
    std::string bytes;
    TextEncoding from, to;
    std::string want;
  } cases[] = {
      {"\x1B$B$3$s\x1B(B", Iso2022Jp, EncUtf8, "\xE3\x81\x93\xE3\x82\x93"},   // converted
      {"abc", Iso2022Jp, EncUtf8, "abc"},            // no escape: ASCII on both sides
      {"abc", EncAscii, Ebcdic, "\x81\x82\x83"},    // converted through 1252
      {"abc", EncUtf8, Ebcdic, "\x81\x82\x83"},
      {"\x81\x82\x83", Ebcdic, EncUtf8, "abc"},     // high bytes: converted, as before
      {"abc", EncUtf8, Iso2022Jp, "abc"},            // ASCII is ISO-2022-JP's first state
      {"plain", WindowsLatin1, MacRoman, "plain"},
  };
  for (const Case& c : cases) {
    EncodedString got = plugin::convertEncoding(make(c.bytes, c.from), c.to);
    EXPECT_EQ(bytesOf(got), c.want) << c.bytes << " " << c.from << " -> " << c.to;
    EXPECT_EQ(got.encoding(), c.to) << c.bytes;
  }
}

// setEncoding changes this handle's tag only: a shared record (a copy, the
// conversion cache's source) is copied first. It changed every copy, and the
// cache then answered the old conversion for the new tag.
TEST(SetEncoding, ASharedRecordKeepsItsTagAndTheCacheIsNotStale) {
  EncodedString s = make("caf\xE9", WindowsLatin1);
  EncodedString copy = s;
  copy.setEncoding(MacRoman);
  EXPECT_EQ(s.encoding(), WindowsLatin1);
  EXPECT_EQ(copy.encoding(), MacRoman);
  EXPECT_NE(copy.record(), s.record());
  EXPECT_EQ(bytesOf(copy), "caf\xE9");

  EncodedString text = make("caf\xE9", WindowsLatin1);
  EXPECT_EQ(bytesOf(plugin::convertEncoding(text, EncUtf8)), "caf\xC3\xA9");   // cached
  text.setEncoding(MacRoman);   // 0xE9 is E grave in Mac Roman
  EXPECT_EQ(bytesOf(plugin::convertEncoding(text, EncUtf8)), "caf\xC3\x88");

  // A record held alone is tagged in place; the same tag changes nothing.
  EncodedString alone = make("x", WindowsLatin1);
  const plugin::StringRecord* record = alone.record();
  alone.setEncoding(MacRoman);
  EXPECT_EQ(alone.record(), record);
  EncodedString same = alone;
  same.setEncoding(MacRoman);
  EXPECT_EQ(same.record(), record);
}

TEST(ConvertEncoding, ToUtf16ConvertsEvenAsciiText) {
  EncodedString utf16 = plugin::convertEncoding(make("\xE9", EncAscii), EncUtf16);
  ASSERT_EQ(bytesOf(utf16), "\xE9\0"s);  // through code page 1252
  EXPECT_EQ(utf16.encoding(), EncUtf16);
  EXPECT_EQ(utf16.text()[2], 0);
  EXPECT_EQ(utf16.text()[3], 0);
}

TEST(ConvertEncoding, OneEntryCache) {
  EncodedString s = make("caf\xE9", WindowsLatin1);
  EncodedString first = plugin::convertEncoding(s, EncUtf8);
  EncodedString second = plugin::convertEncoding(s, EncUtf8);
  EXPECT_EQ(bytesOf(first), "caf\xC3\xA9");
  EXPECT_EQ(second.record(), first.record());
  // Another target, or another record with the same bytes, converts again.
  EncodedString wide = plugin::convertEncoding(s, EncUtf16);
  EXPECT_EQ(bytesOf(wide), "c\0a\0f\0\xE9\0"s);
  EncodedString again = plugin::convertEncoding(make("caf\xE9", WindowsLatin1), EncUtf16);
  EXPECT_NE(again.record(), wide.record());
  // A failed conversion is not served from the cache.
  EncodedString bad = make("\xE9", NoCodePage);
  EXPECT_EQ(plugin::convertEncoding(bad, EncUtf8).record(), nullptr);
  EXPECT_EQ(plugin::convertEncoding(bad, EncUtf8).record(), nullptr);
}

TEST(ConvertEncoding, Utf16Sources) {
  EncodedString odd = make("h\0i\0!"s, EncUtf16);  // the odd last byte is ignored
  EXPECT_EQ(bytesOf(plugin::convertEncoding(odd, EncUtf8)), "hi");
  // A UTF-16-range tag other than EncUtf16 goes to the platform as 1200, which refuses it.
  EXPECT_EQ(plugin::convertEncoding(make("h\0\xE9\0"s, 0x0103), EncUtf8).record(), nullptr);
  EncodedString relabelled = plugin::convertText(make("h\0i\0"s, EncUtf16), EncUtf16, 0x0103);
  EXPECT_EQ(bytesOf(relabelled), "h\0i\0"s);
  EXPECT_EQ(relabelled.encoding(), 0x0103u);
}

TEST(ConvertEncoding, JapaneseTargets) {
  EXPECT_EQ(plugin::convertEncoding(make("\xE6\x97\xA5", EncUtf8), EucJp).record(), nullptr);
  EncodedString euc = plugin::convertEncoding(make("\x88\x9F", ShiftJis), EucJp);
  EXPECT_EQ(bytesOf(euc), "\xB0\xA1");
  EXPECT_EQ(euc.encoding(), EncUnknown);  // the converters' own tag
}

TEST(ConvertText, Utf8To1252ToUtf16AndBack) {
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5, caf\xC3\xA9";
  const std::string latin1 = "Gr\xFC\xDF" "e \x80 5, caf\xE9";
  const std::string utf16 = "G\0r\0\xFC\0\xDF\0e\0 \0\xAC\x20 \0" "5\0,\0 \0c\0a\0f\0\xE9\0"s;
  EncodedString toLatin1 = plugin::convertText(make(utf8, EncUtf8), EncUtf8, WindowsLatin1);
  EXPECT_EQ(bytesOf(toLatin1), latin1);
  EXPECT_EQ(toLatin1.encoding(), WindowsLatin1);
  EncodedString toUtf16 = plugin::convertText(toLatin1, WindowsLatin1, EncUtf16);
  EXPECT_EQ(bytesOf(toUtf16), utf16);
  EncodedString back = plugin::convertText(toUtf16, EncUtf16, EncUtf8);
  EXPECT_EQ(bytesOf(back), utf8);
  EXPECT_EQ(back.encoding(), EncUtf8);
  // Characters 1252 lacks become its default character.
  EXPECT_EQ(bytesOf(plugin::convertText(make("\xE6\x97\xA5!", EncUtf8), EncUtf8, WindowsLatin1)), "?!");
}

// Results made in room for the most the text could need, then cut to what
// it took (or copied when it took under half): the bytes, and the zero bytes
// after them (two after UTF-16 text, so it ends in a zero unit).
TEST(ConvertText, ResultsCutToSizeEndInZeros) {
  const std::string kanji = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three bytes, one unit each
  const std::string tagA = "\x40\xDB\x41\xDC"s;                        // U+E0041, which 1252 lacks
  // The default character for each unit of the pair, as KERNEL32 writes it
  // (the Linux versions dropped tag characters, as iconv does).
  const std::string tagIn1252 = "??";
  struct Case {
    std::string text;
    TextEncoding from, to;
    std::string want;
  } cases[] = {
      {kanji, EncUtf8, EncUtf16, "\xE5\x65\x2C\x67\x9E\x8A"},
      {kanji + "abc", EncUtf8, EncUtf16, "\xE5\x65\x2C\x67\x9E\x8A" "a\0b\0c\0"s},
      {"caf\xC3\xA9", EncUtf8, EncUtf16, "c\0a\0f\0\xE9\0"s},
      {"caf\xC3\xA9", EncUtf8, WindowsLatin1, "caf\xE9"},
      {kanji + "!", EncUtf8, WindowsLatin1, std::string(3, '?') + "!"},
      {"a\0"s + tagA + tagA + tagA + "b\0"s, EncUtf16, WindowsLatin1,
       "a" + tagIn1252 + tagIn1252 + tagIn1252 + "b"},
      {"a\0"s + tagA + "b\0c\0"s, EncUtf16, WindowsLatin1, "a" + tagIn1252 + "bc"},
      {"caf\xE9 \x80", WindowsLatin1, EncUtf8, "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    EncodedString got = plugin::convertText(make(c.text, c.from), c.from, c.to);
    EXPECT_EQ(bytesOf(got), c.want) << c.want;
    EXPECT_EQ(got.encoding(), c.to);
    ASSERT_EQ(got.text()[got.length()], 0) << c.want;
    if (c.to == EncUtf16) {
      EXPECT_EQ(got.text()[got.length() + 1], 0) << c.want;
    }
  }
}

// A Korean (949) text ending in a pair the page leaves undefined: the
// converter once took the fault for a byte after the text and read on past
// its end. Every conversion the text takes part in stays inside it.
TEST(ConvertText, AnUndefinedPairAtTheEndStaysInsideTheText) {
  constexpr TextEncoding Korean = 0x0422;
  const std::string text = "\x08+$\xDB\xDB\xA2\xE8";
  EncodedString korean = make(text, Korean);
  EncodedString wide = plugin::convertText(korean, Korean, EncUtf16);
  std::string units = bytesOf(wide);
#if defined(_WIN32)
  // KERNEL32 answers one default character for the undefined pair.
  ASSERT_EQ(units.size(), 10u) << "three ASCII units, the pair DBDB, one default";
#else
  // The Linux version reads the pair's second byte again, as for every double-byte page.
  ASSERT_EQ(units.size(), 12u) << "three ASCII units, the pair DBDB, two defaults";
#endif
  EXPECT_EQ(units.substr(0, 6), "\x08\0+\0$\0"s);
  EXPECT_EQ(wide.text()[wide.length() + 1], 0);
  EncodedString utf8 = plugin::convertText(korean, Korean, EncUtf8);
  EXPECT_EQ(bytesOf(utf8).substr(0, 3), "\x08+$");
  EncodedString back = plugin::convertText(wide, EncUtf16, Korean);
  EXPECT_EQ(bytesOf(back).substr(0, 5), "\x08+$\xDB\xDB");
}

TEST(ConvertText, FailuresGiveEmpty) {
  EncodedString s = make("abc", WindowsLatin1);
  EXPECT_EQ(plugin::convertText(s, WindowsLatin1, WindowsLatin1).record(), s.record());
  EXPECT_EQ(plugin::convertText(s, NoCodePage, EncUtf8).record(), nullptr);
  EXPECT_EQ(plugin::convertText(s, WindowsLatin1, NoCodePage).record(), nullptr);
  EXPECT_EQ(plugin::convertText(s, WindowsLatin1, 0x0820).record(), nullptr);  // ISO-2022-JP from 1252
  EXPECT_EQ(plugin::convertText(EncodedString(), WindowsLatin1, EncUtf8).record(), nullptr);
}

TEST(IsSevenBit, Rules) {
  EXPECT_TRUE(plugin::isSevenBit(EncodedString()));
  EXPECT_TRUE(plugin::isSevenBit(make("plain text of some length", WindowsLatin1)));
  EXPECT_FALSE(plugin::isSevenBit(make("plain text of some length\x80", WindowsLatin1)));
  EXPECT_FALSE(plugin::isSevenBit(make("\xFF" "abcdefghijkl", EncUnknown)));
  EXPECT_FALSE(plugin::isSevenBit(make("ab", EncUtf16)));
  EXPECT_FALSE(plugin::isSevenBit(make("ab", 0x01FF)));
}

}  // namespace
