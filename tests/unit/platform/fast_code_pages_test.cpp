// The direct UTF-8 and 1252 converters against the iconv route they stand in
// for: every byte, byte pair and UTF-16 unit, and random texts (fixed seed),
// must give the same answers, the same units and bytes, the same sizing and
// short-destination results, and the same report of a used default.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/fast_code_pages.h"
#include "platform/win32.h"

namespace {

using Units = std::vector<uint16_t>;

const unsigned int fastPages[] = {65001, 1252};

// One conversion of bytes to UTF-16 both ways; srcLen -1 converts bytes up to
// its first NUL. thorough adds a destination one unit short and one of length 0.
::testing::AssertionResult sameToWide(unsigned int page, const std::string& bytes, bool minusOne,
                                      bool thorough) {
  std::string text = bytes;  // keeps a NUL after the bytes for srcLen -1
  int srcLen = minusOne ? -1 : static_cast<int>(bytes.size());
  const char* src = text.c_str();
  int expected = platform::iconvMultiByteToWideChar(page, 0, src, srcLen, nullptr, 0);
  int sized = platform::MultiByteToWideChar(page, 0, src, srcLen, nullptr, 0);
  if (sized != expected) {
    return ::testing::AssertionFailure() << "sizing: " << sized << " against " << expected;
  }
  if (expected <= 0) return ::testing::AssertionSuccess();
  Units want(static_cast<size_t>(expected) + 1, 0xAAAA);
  Units got(want.size(), 0xAAAA);
  int wantN = platform::iconvMultiByteToWideChar(page, 0, src, srcLen, want.data(), expected);
  int gotN = platform::MultiByteToWideChar(page, 0, src, srcLen, got.data(), expected);
  if (gotN != wantN || got != want) {
    return ::testing::AssertionFailure() << "conversion differs (" << gotN << " against " << wantN
                                         << ")";
  }
  if (thorough) {
    uint16_t dummy = 0;
    if (platform::MultiByteToWideChar(page, 0, src, srcLen, got.data(), expected - 1) !=
            platform::iconvMultiByteToWideChar(page, 0, src, srcLen, want.data(), expected - 1) ||
        platform::MultiByteToWideChar(page, 0, src, srcLen, &dummy, 0) !=
            platform::iconvMultiByteToWideChar(page, 0, src, srcLen, &dummy, 0)) {
      return ::testing::AssertionFailure() << "short destination differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// The same for UTF-16 to bytes; for 1252 also with a report of the default
// and, when defaultChar is set, that byte as the default.
::testing::AssertionResult sameFromWide(unsigned int page, const Units& units, bool minusOne,
                                        bool thorough, const char* defaultChar = nullptr) {
  Units text = units;
  text.push_back(0);
  int srcLen = minusOne ? -1 : static_cast<int>(units.size());
  const uint16_t* src = text.data();
  bool report = page == 1252;
  int wantUsed = -1;
  int gotUsed = -1;
  int expected = platform::iconvWideCharToMultiByte(page, 0, src, srcLen, nullptr, 0, defaultChar,
                                                    report ? &wantUsed : nullptr);
  int sized = platform::WideCharToMultiByte(page, 0, src, srcLen, nullptr, 0, defaultChar,
                                            report ? &gotUsed : nullptr);
  if (sized != expected || gotUsed != wantUsed) {
    return ::testing::AssertionFailure() << "sizing: " << sized << " against " << expected
                                         << ", used " << gotUsed << " against " << wantUsed;
  }
  if (expected <= 0) return ::testing::AssertionSuccess();
  std::string want(static_cast<size_t>(expected) + 1, '\xAA');
  std::string got(want.size(), '\xAA');
  int wantN = platform::iconvWideCharToMultiByte(page, 0, src, srcLen, &want[0], expected,
                                                 defaultChar, report ? &wantUsed : nullptr);
  int gotN = platform::WideCharToMultiByte(page, 0, src, srcLen, &got[0], expected, defaultChar,
                                           report ? &gotUsed : nullptr);
  if (gotN != wantN || got != want || gotUsed != wantUsed) {
    return ::testing::AssertionFailure() << "conversion differs (" << gotN << " against " << wantN
                                         << ", used " << gotUsed << " against " << wantUsed << ")";
  }
  if (thorough) {
    char dummy = 0;
    // Only the answer: what a failed call leaves in the destination is not promised.
    if (platform::WideCharToMultiByte(page, 0, src, srcLen, &got[0], expected - 1, defaultChar,
                                      nullptr) !=
            platform::iconvWideCharToMultiByte(page, 0, src, srcLen, &want[0], expected - 1,
                                               defaultChar, nullptr) ||
        platform::WideCharToMultiByte(page, 0, src, srcLen, &dummy, 0, nullptr, nullptr) !=
            platform::iconvWideCharToMultiByte(page, 0, src, srcLen, &dummy, 0, nullptr, nullptr)) {
      return ::testing::AssertionFailure() << "short destination differs";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string hexOf(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    out += two;
  }
  return out;
}

std::string hexOf(const Units& units) {
  std::string out;
  char four[8];
  for (uint16_t unit : units) {
    std::snprintf(four, sizeof four, "%04X ", unit);
    out += four;
  }
  return out;
}

TEST(FastCodePages, EveryByteAndBytePairDecodesAsIconvDoes) {
  for (unsigned int page : fastPages) {
    for (int a = 0; a < 256; ++a) {
      std::string one(1, static_cast<char>(a));
      ASSERT_TRUE(sameToWide(page, one, false, true)) << page << " " << hexOf(one);
      ASSERT_TRUE(sameToWide(page, one, true, false)) << page << " " << hexOf(one) << " NUL";
      for (int b = 0; b < 256; ++b) {
        std::string two{static_cast<char>(a), static_cast<char>(b)};
        ASSERT_TRUE(sameToWide(page, two, false, false)) << page << " " << hexOf(two);
      }
    }
  }
}

TEST(FastCodePages, EveryUnitEncodesAsIconvDoes) {
  for (unsigned int page : fastPages) {
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
      Units one{static_cast<uint16_t>(unit)};
      ASSERT_TRUE(sameFromWide(page, one, false, unit % 64 == 0)) << page << " " << unit;
      // Each unit between two others, and after a high surrogate (paired or not).
      Units three{0x41, static_cast<uint16_t>(unit), 0xE9};
      ASSERT_TRUE(sameFromWide(page, three, false, false)) << page << " " << unit;
      Units afterHigh{0xD83D, static_cast<uint16_t>(unit)};
      ASSERT_TRUE(sameFromWide(page, afterHigh, false, false)) << page << " " << unit;
    }
  }
  // A default byte of the caller's own for 1252.
  ASSERT_TRUE(sameFromWide(1252, {0x41, 0x65E5, 0xD800, 0x81}, false, true, "*"));
}

TEST(FastCodePages, EveryLongSequenceAndSurrogatePairAsIconvDoes) {
  // Every lead byte of three and four bytes with every trail pattern in 0x80-0xBF,
  // overlongs, encoded surrogates and codes above U+10FFFF among them; in texts
  // of 64 sequences, as iconv slows on long texts full of errors.
  for (int lead = 0xE0; lead <= 0xF4; ++lead) {
    bool four = lead >= 0xF0;
    for (int second = 0x80; second <= 0xBF; ++second) {
      for (int third = 0x80; third <= 0xBF; ++third) {
        const std::string head{static_cast<char>(lead), static_cast<char>(second),
                               static_cast<char>(third)};
        std::string bytes;
        if (four) {
          for (int last = 0x80; last <= 0xBF; ++last) bytes += head + static_cast<char>(last);
        } else {
          bytes = head + static_cast<char>(0x80 + (second + third) % 64);  // and a stray trail
        }
        ASSERT_TRUE(sameToWide(65001, bytes, false, false)) << hexOf(bytes);
      }
    }
  }
  // Every surrogate pair, each high surrogate with all low ones in one text;
  // for 1252, where iconv answers each pair as a failure and so is slow, every
  // 16th high surrogate and that of the tag characters.
  for (uint32_t high = 0xD800; high <= 0xDBFF; ++high) {
    Units units;
    for (uint32_t low = 0xDC00; low <= 0xDFFF; ++low) {
      units.push_back(static_cast<uint16_t>(high));
      units.push_back(static_cast<uint16_t>(low));
    }
    ASSERT_TRUE(sameFromWide(65001, units, false, false)) << high;
    if (high % 16 == 0 || high == 0xDB40) {
      ASSERT_TRUE(sameFromWide(1252, units, false, false)) << high;
    }
  }
}

// ASCII runs of every length up to 40 around each kind of sequence, so that
// each lands at every offset of the words and blocks the converters take at
// once, next to another and as the last thing in the text; with exact and
// one-short destinations.
TEST(FastCodePages, SequencesAtEveryBlockOffsetAsIconvDoes) {
  // Besides the common forms: the edges of two- and three-byte forms, overlong
  // forms and the last character before the surrogates.
  const std::string sequences[] = {"\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
                                   "\xF0\x9F\x98", "\xC3",         "\x80",             "\xED\xA0\x80",
                                   "\x81\x9D",     "\xC2\x80",     "\xDF\xBF",         "\xE0\xA0\x80",
                                   "\xE0\x9F\xBF", "\xE0\x80\x80", "\xED\x9F\xBF",     "\xEF\xBF\xBF",
                                   "\xC0\xAF",     "\xC3\xC3\xA9"};
  const Units wideSequences[] = {{0xE9},   {0x81},         {0x20AC}, {0x0100},         {0x07FF},
                                 {0x0800}, {0xD83D, 0xDE00}, {0xD83D}, {0xDE00, 0xD83D}, {0xDB40, 0xDC41}};
  // From 47 on the text after a sequence is long enough for the block decoder.
  const size_t afterLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 33, 47, 48, 64};
  for (size_t before = 0; before <= 40; ++before) {
    for (size_t after : afterLengths) {
      const std::string head(before, 'a');
      const std::string tail(after, 'b');
      for (const std::string& sequence : sequences) {
        const std::string bytes = head + sequence + tail + sequence;
        for (unsigned int page : fastPages) {
          ASSERT_TRUE(sameToWide(page, bytes, false, true)) << page << " " << hexOf(bytes);
        }
      }
      for (const Units& sequence : wideSequences) {
        Units units(before, 'a');
        units.insert(units.end(), sequence.begin(), sequence.end());
        units.insert(units.end(), after, 'b');
        units.insert(units.end(), sequence.begin(), sequence.end());
        for (unsigned int page : fastPages) {
          ASSERT_TRUE(sameFromWide(page, units, false, true)) << page << " " << hexOf(units);
        }
      }
    }
  }
}

// Random bytes, uniform or built from the classes of UTF-8 bytes (leads of
// every kind, trails of every range, ASCII) so that near-valid sequences are common.
std::string randomBytes(std::mt19937& random, size_t length) {
  static const unsigned char classes[][2] = {
      {0x00, 0x7F}, {0x80, 0x8F}, {0x90, 0x9F}, {0xA0, 0xBF}, {0xC0, 0xC1}, {0xC2, 0xDF},
      {0xE0, 0xE0}, {0xE1, 0xEC}, {0xED, 0xED}, {0xEE, 0xEF}, {0xF0, 0xF0}, {0xF1, 0xF3},
      {0xF4, 0xF4}, {0xF5, 0xFF}};
  bool structured = random() % 2 == 0;
  std::string bytes;
  for (size_t i = 0; i < length; ++i) {
    if (!structured) {
      bytes += static_cast<char>(random() % 256);
      continue;
    }
    const unsigned char* range = classes[random() % (sizeof classes / sizeof classes[0])];
    bytes += static_cast<char>(range[0] + random() % (range[1] - range[0] + 1u));
  }
  return bytes;
}

// Random UTF-16: ASCII, Latin-1, 1252's other characters, any BMP unit,
// lone and paired surrogates, noncharacters.
Units randomUnits(std::mt19937& random, size_t length) {
  static const uint16_t special[] = {0x20AC, 0x201A, 0x0192, 0x2122, 0x0178, 0x0081,
                                     0x009D, 0xFFFE, 0xFFFF, 0xFEFF, 0xFFFD, 0x0000};
  Units units;
  while (units.size() < length) {
    switch (random() % 8) {
      case 0: case 1: units.push_back(static_cast<uint16_t>(random() % 0x80)); break;
      case 2: units.push_back(static_cast<uint16_t>(0x80 + random() % 0x80)); break;
      case 3: units.push_back(special[random() % (sizeof special / sizeof special[0])]); break;
      case 4: units.push_back(static_cast<uint16_t>(random() % 0x10000)); break;
      case 5: units.push_back(static_cast<uint16_t>(0xD800 + random() % 0x800)); break;
      default:
        units.push_back(static_cast<uint16_t>(0xD800 + random() % 0x400));
        units.push_back(static_cast<uint16_t>(0xDC00 + random() % 0x400));
        break;
    }
  }
  return units;
}

TEST(FastCodePages, RandomTextsConvertAsIconvDoes) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 6000; ++i) {
    // Mostly short texts; some long enough to cross the iconv route's 4 KB chunks.
    size_t length = i % 100 == 0 ? 3000 + random() % 9000 : 1 + random() % 40;
    std::string bytes = randomBytes(random, length);
    Units units = randomUnits(random, length);
    for (unsigned int page : fastPages) {
      ASSERT_TRUE(sameToWide(page, bytes, false, true)) << page << " " << hexOf(bytes);
      ASSERT_TRUE(sameToWide(page, bytes, true, false)) << page << " " << hexOf(bytes) << " NUL";
      ASSERT_TRUE(sameFromWide(page, units, false, true)) << page << " " << hexOf(units);
      ASSERT_TRUE(sameFromWide(page, units, true, false)) << page << " " << hexOf(units) << " NUL";
    }
    ASSERT_TRUE(sameFromWide(1252, units, false, false, "#")) << hexOf(units);
  }
}

TEST(FastCodePages, RefusalsMatchTheIconvRoute) {
  const uint16_t wide[] = {0x41, 0};
  int used = 0;
  uint16_t units[4];
  char bytes[4];
  for (unsigned int page : fastPages) {
    EXPECT_EQ(platform::MultiByteToWideChar(page, 0, "a", -2, units, 4), 0);
    EXPECT_EQ(platform::MultiByteToWideChar(page, 8, "a", 1, units, 4), 0);
    EXPECT_EQ(platform::MultiByteToWideChar(page, 0, "a", 1, nullptr, 4), 0);
    EXPECT_EQ(platform::WideCharToMultiByte(page, 0, wide, 0, bytes, 4, nullptr, nullptr), 0);
    EXPECT_EQ(platform::WideCharToMultiByte(page, 1, wide, 1, bytes, 4, nullptr, nullptr), 0);
  }
  EXPECT_EQ(platform::WideCharToMultiByte(65001, 0, wide, 1, bytes, 4, nullptr, &used), 0);
  EXPECT_EQ(platform::WideCharToMultiByte(65001, 0, wide, 1, bytes, 4, "?", nullptr), 0);
}

}  // namespace
#endif
