// The literal escape table: each byte's form, and hostile texts kept in one literal.
#include "sql/literal_escape.h"

#include <gtest/gtest.h>

#include <string>

using pgsql::escapeLiteral;

namespace {

// Escapes each byte value alone, then whole texts, by pointer and length, so a zero byte is input
// like any other. This string is built by count because a C literal would end at its zero.
const std::string zero(1, '\0');

TEST(LiteralEscape, EveryByteHasItsFormAndOnlyFourChange) {
  // An int can reach 256 and stop; an unsigned char would wrap to 0.
  for (int b = 0; b < 256; ++b) {
    std::string in(1, static_cast<char>(b));
    std::string expected;
    switch (b) {
      case 0x00: expected = "\\\\000"; break;
      case 0x5C: expected = "\\\\"; break;
      case 0x27: expected = "\\'"; break;
      case 0x22: expected = "\\\""; break;
      default: expected = in;
    }
    EXPECT_EQ(escapeLiteral(in.data(), 1), expected) << "byte " << b;
  }
}

TEST(LiteralEscape, HostileTextsStayInsideOneLiteral) {
  // In x\'; the backslash doubles and the quote gains its own, giving x\\\'; so the quote closes
  // nothing.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"O'Brien", "O\\'Brien"},
      {"a\\", "a\\\\"},
      {"x\\'; drop table t; --", "x\\\\\\'; drop table t; --"},
      {"a" + zero + "b", "a\\\\000b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"", ""},
      {"\xE9t\xE9", "\xE9t\xE9"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeLiteral(c.in.data(), c.in.size()), c.out) << c.in;
}

}  // namespace
