// parseDecimal, its counted and bounded forms, and swap16.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/number_parsing.h"

using namespace plugin;

namespace {

TEST(ParseDecimal, ReadsBlanksSignAndDigitsUpToTheFirstNonDigit) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"0", 0},        {"42", 42},       {"-12", -12},     {"+7", 7},
      {"   15", 15},   {"\t15", 0},      {"12a3", 12},     {"", 0},
      {"-", 0},        {"+-3", 0},       {" - 3", 0},      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // No overflow test: 2^32 + 5 wraps to 5.
      {"4294967301", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.expected) << c.text;
}

TEST(ParseDecimal, CountedFormLimitsOnlyTheDigits) {
  EXPECT_EQ(parseDecimalCounted("12345", 3), 123);
  EXPECT_EQ(parseDecimalCounted("12345", 0), 0);
  // Blanks and sign are read past the count; the digits stop at byte 4.
  EXPECT_EQ(parseDecimalCounted("   -98", 2), 0);
  EXPECT_EQ(parseDecimalCounted("  -98", 4), -9);
}

TEST(ParseDecimal, BoundedFormReadsNothingPastItsCount) {
  // The byte after the bound is not a zero byte: nothing there may be read.
  const std::string text = "  7x99";
  EXPECT_EQ(parseDecimalWithin(text.data(), 2), 0);
  EXPECT_EQ(parseDecimalWithin(text.data(), 3), 7);
  EXPECT_EQ(parseDecimalWithin("-5", 1), 0);
  EXPECT_EQ(parseDecimalWithin("2004", 2), 20);
  EXPECT_EQ(parseDecimalWithin("2004", -1), 0);
}

TEST(Swap16, ExchangesTheTwoBytes) {
  EXPECT_EQ(swap16(0x07D4), 0xD407);
  EXPECT_EQ(swap16(0x0001), 0x0100);
  EXPECT_EQ(swap16(swap16(0xBEEF)), 0xBEEF);
}

}  // namespace
