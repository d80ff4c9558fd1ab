// The Japanese converters: byte-pair mapping, known bytes, round trips on real text.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <string>
#include <vector>

#include "failing_allocator.h"
#include "platform/win32.h"
#include "test_strings.h"
#include "text/japanese.h"
#include "text/text_encoding.h"

namespace {

using plugin::EncAscii;
using plugin::EncodedString;
using plugin::EncUnknown;
using plugin::TextEncoding;
using plugin_test::bytesOf;
using plugin_test::make;

// Drives four converters between Shift_JIS, EUC-JP and ISO-2022-JP with short known inputs, with
// multibyte pieces set between plain runs of awkward lengths, with inputs that grow the most, and
// with one real text checked against the system's own tables. The small helpers for byte pairs,
// reading and escapes have tests of their own first. A converter's result is tagged EncAscii only
// if all its bytes are below 0x80, otherwise EncUnknown. The last test repeats two conversions
// without storage.
constexpr TextEncoding ShiftJis = 0x0A01;
constexpr TextEncoding EucJp = 0x0920;
constexpr TextEncoding Iso2022Jp = 0x0820;

TEST(JisShiftJis, PairsMapBothWays) {
  struct Pair {
    int jis1, jis2, sjis1, sjis2;
  };
  // Two JIS rows share one lead byte: 0x30 gives 0x81 + (0x30 - 0x21) / 2 = 0x88, and as the row
  // is even, 0x21 moves to the upper trail range, 0x9F. The others cover the edges: 0x5F jumps
  // over the kana range to lead 0xE0, and 0x60 skips trail byte 0x7F.
  const Pair pairs[] = {
      {0x30, 0x21, 0x88, 0x9F}, {0x21, 0x21, 0x81, 0x40}, {0x24, 0x22, 0x82, 0xA0},
      {0x46, 0x7C, 0x93, 0xFA}, {0x5F, 0x21, 0xE0, 0x40}, {0x74, 0x26, 0xEA, 0xA4},
      {0x21, 0x60, 0x81, 0x80}, {0x22, 0x7E, 0x81, 0xFC},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << p.jis1 << " " << p.jis2);
    // Both functions change their arguments in place, so they work on copies. The second call
    // starts from the first one's result, which makes this a round trip.
    int c1 = p.jis1, c2 = p.jis2;
    plugin::jisToShiftJis(c1, c2);
    EXPECT_EQ(c1, p.sjis1);
    EXPECT_EQ(c2, p.sjis2);
    plugin::shiftJisToJis(c1, c2);
    EXPECT_EQ(c1, p.jis1);
    EXPECT_EQ(c2, p.jis2);
  }
}

TEST(NextByte, ReadsAndAdvances) {
  EncodedString s = make("a\xFF", EncUnknown);
  int32_t pos = 0;
  EXPECT_EQ(plugin::nextByte(s, pos), 'a');
  // The byte must come back as 255 and not as a negative char, or it would look like the -1 that
  // marks the end.
  EXPECT_EQ(plugin::nextByte(s, pos), 0xFF);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(plugin::nextByte(s, pos), -1);
  pos = 0;
  // An empty string has no record to read from and must report the end at once.
  EXPECT_EQ(plugin::nextByte(EncodedString(), pos), -1);
}

TEST(ReadIso2022Escape, States) {
  struct Case {
    int d;
    std::string rest;
    int state;
    int32_t consumed;
  };
  // d is the byte after ESC, already read; rest is what follows it. State 0 is single bytes, 1 is
  // two-byte characters and 2 is kana. '(' and '$' take one more byte if there is one, while 'K'
  // and 'A' decide alone. An unknown letter after '(' falls back to 0.
  const Case cases[] = {
      {'(', "I", 2, 1}, {'(', "B", 0, 1}, {'(', "J", 0, 1}, {'(', "H", 0, 1}, {'(', "Z", 0, 1},
      {'$', "B", 1, 1}, {'$', "@", 1, 1}, {'K', "x", 1, 0}, {'A', "x", 0, 0}, {-1, "", 0, 0},
      {'$', "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EncodedString s = make(c.rest, EncAscii);
    int32_t pos = 0;
    // 1 - state differs from every expected value (0, 1 and 2 start as 1, 0 and -1), so a call
    // that leaves the state alone is caught.
    int state = 1 - c.state;  // something else beforehand
    plugin::readIso2022Escape(s, pos, c.d, state);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(pos, c.consumed);
  }
}

using Converter = EncodedString (*)(const EncodedString&);

struct Known {
  const char* name;
  Converter convert;
  std::string input;
  std::string output;
  TextEncoding tag;
};

// Bytes that form no valid character pass through as they are: EUC B0 41 stays B0 41. Towards
// ISO-2022-JP an escape is written only when the character set changes, and ESC ( J returns to
// single bytes before ASCII, a line feed or the end. When reading, a line feed also ends two-byte
// mode. Some literals are split because a hex escape would otherwise swallow a following letter
// such as B.
const Known knownConversions[] = {
    {"euc kanji", plugin::eucJpToShiftJis, "\xB0\xA1", "\x88\x9F", EncUnknown},
    {"euc kana", plugin::eucJpToShiftJis, "\x8E\xB1", "\xB1", EncUnknown},
    {"euc ss2 non-kana", plugin::eucJpToShiftJis, "\x8E\x41", "\x8E\x41", EncUnknown},
    {"euc bad trail", plugin::eucJpToShiftJis, "\xB0\x41", "\xB0\x41", EncUnknown},
    {"euc ascii", plugin::eucJpToShiftJis, "plain text", "plain text", EncAscii},
    {"euc cut lead", plugin::eucJpToShiftJis, "a\xB0", "a\xB0", EncUnknown},
    {"euc cut ss2", plugin::eucJpToShiftJis, "\x8E", "\x8E", EncUnknown},
    {"sjis kanji", plugin::shiftJisToEucJp, "\x88\x9F", "\xB0\xA1", EncUnknown},
    {"sjis kana", plugin::shiftJisToEucJp, "\xB1", "\x8E\xB1", EncUnknown},
    {"sjis F0 not lead", plugin::shiftJisToEucJp, "\xF0\x40", "\xF0\x40", EncUnknown},
    {"sjis bad trail", plugin::shiftJisToEucJp, "\x88\x20", "\x88\x20", EncUnknown},
    {"sjis cut lead", plugin::shiftJisToEucJp, "\x88", "\x88", EncUnknown},
    {"to iso kanji", plugin::shiftJisToIso2022Jp, "A\x88\x9F" "B", "A\x1B$B\x30\x21\x1B(JB", EncAscii},
    {"to iso ends in kanji", plugin::shiftJisToIso2022Jp, "\x88\x9F", "\x1B$B\x30\x21\x1B(J", EncAscii},
    {"to iso line break", plugin::shiftJisToIso2022Jp, "\x88\x9F\n\x88\x9F",
     "\x1B$B\x30\x21\x1B(J\n\x1B$B\x30\x21\x1B(J", EncAscii},
    {"to iso kana", plugin::shiftJisToIso2022Jp, "\xB1\xB2" "a", "\x1B(I\x31\x32\x1B(Ja", EncAscii},
    {"to iso bad trail", plugin::shiftJisToIso2022Jp, "\x88\x20", "\x88\x20", EncUnknown},
    {"to iso cut lead", plugin::shiftJisToIso2022Jp, "\x88\x9F\x88", "\x1B$B\x30\x21\x88\x1B(J",
     EncUnknown},
    {"from iso kanji", plugin::iso2022JpToShiftJis, "\x1B$B\x30\x21\x1B(B", "\x88\x9F", EncUnknown},
    {"from iso kana", plugin::iso2022JpToShiftJis, "\x1B(I\x31", "\xB1", EncUnknown},
    {"from iso line break", plugin::iso2022JpToShiftJis, "\x1B$B\x30\x21\nA", "\x88\x9F\nA",
     EncUnknown},
    {"from iso ESC K", plugin::iso2022JpToShiftJis, "\x1BK\x30\x21", "\x88\x9F", EncUnknown},
    {"from iso cut pair", plugin::iso2022JpToShiftJis, "\x1B$B\x30\x21\x30", "\x88\x9F\x30",
     EncUnknown},
    {"from iso ascii", plugin::iso2022JpToShiftJis, "abc\x1B(Jdef", "abcdef", EncAscii},
    {"empty euc", plugin::eucJpToShiftJis, "", "", EncAscii},
    {"empty sjis", plugin::shiftJisToEucJp, "", "", EncAscii},
    {"empty to iso", plugin::shiftJisToIso2022Jp, "", "", EncAscii},
    {"empty from iso", plugin::iso2022JpToShiftJis, "", "", EncAscii},
};

TEST(JapaneseConverters, KnownBytes) {
  for (const Known& k : knownConversions) {
    SCOPED_TRACE(k.name);
    EncodedString out = k.convert(make(k.input, 0x1234));  // the input's tag is not looked at
    EXPECT_EQ(bytesOf(out), k.output);
    EXPECT_EQ(out.encoding(), k.tag);
  }
}

// EncAscii while every byte is below 0x80, as appending byte by byte tags it.
TextEncoding tagOf(const std::string& bytes) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and never
  // reach the limit.
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return EncUnknown;
  return EncAscii;
}

// A multibyte piece between runs of plain bytes: each run may end or start
// anywhere in an 8-byte word, or near 64 KiB, and the piece may end the input.
struct Piece {
  const char* name;
  Converter convert;
  std::string input;
  std::string output;
  std::string beforePlain;  // what comes out after the piece, before plain bytes or the end
  bool lastOnly;            // a cut-off piece: only at the end of the input
};

// The return escape stands in its own field because the converter writes it only when plain bytes
// or the end follow, not as part of the character.
const Piece pieces[] = {
    {"euc kanji", plugin::eucJpToShiftJis, "\xB0\xA1", "\x88\x9F", "", false},
    {"euc kana", plugin::eucJpToShiftJis, "\x8E\xB1", "\xB1", "", false},
    {"euc cut lead", plugin::eucJpToShiftJis, "\xB0", "\xB0", "", true},
    {"sjis kanji", plugin::shiftJisToEucJp, "\x88\x9F", "\xB0\xA1", "", false},
    {"sjis kana", plugin::shiftJisToEucJp, "\xB1", "\x8E\xB1", "", false},
    {"sjis cut lead", plugin::shiftJisToEucJp, "\x88", "\x88", "", true},
    {"to iso kanji", plugin::shiftJisToIso2022Jp, "\x88\x9F", "\x1B$B\x30\x21", "\x1B(J", false},
    {"to iso kana", plugin::shiftJisToIso2022Jp, "\xB1", "\x1B(I\x31", "\x1B(J", false},
    {"to iso high byte", plugin::shiftJisToIso2022Jp, "\xF0", "\xF0", "", false},
    {"from iso kanji", plugin::iso2022JpToShiftJis, "\x1B$B\x30\x21\x1B(B", "\x88\x9F", "", false},
    {"from iso escape only", plugin::iso2022JpToShiftJis, "\x1B(J", "", "", false},
    {"from iso high byte", plugin::iso2022JpToShiftJis, "\xA4", "\xA4", "", false},
    {"from iso cut pair", plugin::iso2022JpToShiftJis, "\x1B$B\x30", "\x30", "", true},
};

TEST(JapaneseConverters, PiecesBetweenPlainRuns) {
  // The lengths lie on both sides of one word, two words and 64 KiB. After 65535 plain bytes, a
  // two-byte character has its first byte at offset 65535 and its second at 65536, across the
  // boundary.
  const size_t before[] = {0, 1, 7, 8, 9, 15, 16, 17, 65533, 65534, 65535, 65536, 65537};
  const size_t after[] = {0, 1, 2, 7, 8, 9, 16, 17};
  for (const Piece& piece : pieces) {
    for (size_t k : before) {
      for (size_t m : after) {
        // Followed by plain bytes, a cut piece would no longer be cut: 0x88 and 'b' together form
        // a valid Shift_JIS pair.
        if (piece.lastOnly && m > 0) continue;
        SCOPED_TRACE(testing::Message() << piece.name << " after " << k << " before " << m);
        std::string lead(k, 'a'), trail(m, 'b');
        // The escape in beforePlain is expected even with no trailing bytes, since the end of the
        // input calls for it too.
        std::string expected = lead + piece.output + piece.beforePlain + trail;
        EncodedString out = piece.convert(make(lead + piece.input + trail, ShiftJis));
        EXPECT_EQ(bytesOf(out), expected);
        EXPECT_EQ(out.encoding(), tagOf(expected));
      }
    }
  }
}

// Inputs whose output is the most each converter can make per input byte,
// over more than 64 KiB, so the output fills whatever room was set aside.
TEST(JapaneseConverters, MostOutputPerByte) {
  struct Case {
    const char* name;
    Converter convert;
    // The opening puts the converter into the mode in which every unit costs the most, and the
    // ending is what it writes once at the close.
    std::string opening, openingOutput, unit, unitOutput, ending;
  };
  // In the first case each "a" and kana, 2 bytes, become two escapes of 3 bytes and 2 characters,
  // 8 bytes in all. The opening kana makes even the first "a" need its escape, so the output is 4
  // times the input plus the closing 3: one unit turns 3 bytes into 15. Room for exactly 4 times
  // the input would be too little.
  const Case cases[] = {
      {"ascii and kana to iso", plugin::shiftJisToIso2022Jp, "\xB1", "\x1B(I\x31", "a\xB1",
       "\x1B(Ja\x1B(I\x31", "\x1B(J"},
      {"kana and kanji to iso", plugin::shiftJisToIso2022Jp, "", "", "\xB1\x88\x9F",
       "\x1B(I\x31\x1B$B\x30\x21", "\x1B(J"},
      {"kana to euc", plugin::shiftJisToEucJp, "", "", "\xB1", "\x8E\xB1", ""},
      {"pairs from euc", plugin::eucJpToShiftJis, "", "", "\xB0\xA1", "\x88\x9F", ""},
      {"pairs from iso", plugin::iso2022JpToShiftJis, "\x1B$B", "", "\x30\x21", "\x88\x9F", ""},
  };
  for (const Case& c : cases) {
    // 40000 units make 80001 input bytes in the first case and 320007 bytes of output.
    for (size_t units : {size_t{1}, size_t{3}, size_t{40000}}) {
      SCOPED_TRACE(testing::Message() << c.name << " x" << units);
      std::string input = c.opening, expected = c.openingOutput;
      for (size_t i = 0; i < units; ++i) {
        input += c.unit;
        expected += c.unitOutput;
      }
      expected += c.ending;
      EncodedString out = c.convert(make(input, ShiftJis));
      EXPECT_TRUE(bytesOf(out) == expected);  // too long to print
      EXPECT_EQ(out.encoding(), tagOf(expected));
    }
  }
}

// "ABC 日本語\r\nのテキスト、ｶﾀｶﾅ end" from its code points, in code page 932.
std::string japaneseShiftJis() {
  // UTF-16 units. The four from 0xFF76 to 0xFF85 are half-width kana, which take one byte each in
  // Shift_JIS, so the text mixes all three widths of handling. 23 units need at most 46 bytes,
  // within the 64 below.
  const std::vector<uint16_t> units = {'A', 'B', 'C', ' ', 0x65E5, 0x672C, 0x8A9E, '\r', '\n',
                                       0x306E, 0x30C6, 0x30AD, 0x30B9, 0x30C8, 0x3001, 0xFF76,
                                       0xFF80, 0xFF76, 0xFF85, ' ', 'e', 'n', 'd'};
  char bytes[64];
  int n = platform::WideCharToMultiByte(932, 0, units.data(), static_cast<int>(units.size()),
                                        bytes, sizeof bytes, nullptr, nullptr);
  // The input length was given explicitly, so n counts no closing zero.
  return std::string(bytes, static_cast<size_t>(n));
}

// The same text through the system's own EUC-JP table: an independent reference
// (glibc's iconv; on Windows, KERNEL32's code page 20932).
std::string referenceEucJp(const std::string& shiftJis) {
#if defined(_WIN32)
  uint16_t units[64];
  // Windows converts between code pages by way of UTF-16, hence two steps.
  int w = MultiByteToWideChar(932, 0, shiftJis.data(), static_cast<int>(shiftJis.size()),
                              reinterpret_cast<wchar_t*>(units), 64);
  char out[128];
  int n = WideCharToMultiByte(20932, 0, reinterpret_cast<wchar_t*>(units), w, out, sizeof out,
                              nullptr, nullptr);
  EXPECT_GT(n, 0);
  return std::string(out, static_cast<size_t>(n > 0 ? n : 0));
#else
  iconv_t cd = iconv_open("EUC-JP", "CP932");
  // Twice the input is enough: a pair stays two bytes, and a kana grows from one to two.
  std::string out(shiftJis.size() * 2, '\0');
  char* in = const_cast<char*>(shiftJis.data());
  size_t inLeft = shiftJis.size();
  char* outPtr = &out[0];
  size_t outLeft = out.size();
  // iconv moves the pointers and lowers the counts as it goes; outLeft ends as the unused tail,
  // which the resize below cuts off.
  EXPECT_NE(iconv(cd, &in, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
#endif
}

TEST(JapaneseConverters, RoundTripsOnRealText) {
  const std::string sjis = japaneseShiftJis();
  // The three kanji take bytes 4 to 9, after "ABC ". If they are wrong, the source text is wrong,
  // and no later check would mean anything.
  ASSERT_EQ(sjis.substr(4, 6), "\x93\xFA\x96\x7B\x8C\xEA");
  EncodedString source = make(sjis, ShiftJis);

  EncodedString euc = plugin::shiftJisToEucJp(source);
  EXPECT_EQ(bytesOf(euc), referenceEucJp(sjis));
  EXPECT_EQ(bytesOf(plugin::eucJpToShiftJis(euc)), sjis);

  EncodedString iso = plugin::shiftJisToIso2022Jp(source);
  // ISO-2022-JP is a seven-bit encoding, so no high byte may be left, and the tag follows from
  // that.
  for (char c : bytesOf(iso)) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(iso.encoding(), EncAscii);
  EXPECT_EQ(bytesOf(plugin::iso2022JpToShiftJis(iso)), sjis);

  // Through the conversion module: EUC-JP to ISO-2022-JP goes by Shift_JIS.
  euc.setEncoding(EucJp);
  EncodedString viaModule = plugin::convertEncoding(euc, Iso2022Jp);
  EXPECT_EQ(bytesOf(viaModule), bytesOf(iso));
  // And to UTF-8 through code page 932.
  EncodedString utf8 = plugin::convertEncoding(euc, plugin::EncUtf8);
  // Four ASCII bytes and three kanji of three bytes each make 13.
  EXPECT_EQ(bytesOf(utf8).substr(0, 13), "ABC \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
}

using JapaneseWithoutStorage = plugin_test::StarvedPool;

TEST_F(JapaneseWithoutStorage, ConvertersGiveEmpty) {
  // The source itself needs storage, so the allocator works while it is made. starve() then uses
  // up what is left of the new chunk, as the converters could otherwise still find room in it.
  allocator.failNone();
  EncodedString source = make("\x88\x9F", ShiftJis);
  starve();
  // A converter that cannot get room gives the empty string, not part of the text.
  EXPECT_EQ(plugin::shiftJisToEucJp(source).record(), nullptr);
  EXPECT_EQ(plugin::shiftJisToIso2022Jp(source).record(), nullptr);
}

}  // namespace
