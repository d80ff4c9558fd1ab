// Decoding of delivered value layouts into typed values, and of hostile ones.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"

namespace pghost {
namespace {

// Checks how raw bytes, a type code and a length become a typed value. Table rows go through one
// parameterized test that compares the kind, the type code and the printed text; separate tests
// call the typed accessors, pass bad addresses and lengths, and read 64-bit integers out of text.
// The code picks the layout and the length must fit it: a mismatch gives Invalid, yet the code and
// the bytes stay readable.
struct DecodeCase {
  const char* what;
  uint8_t code;
  std::vector<unsigned char> bytes;
  Value::Kind kind;
  // For Invalid and Unknown rows this is the raw input itself. Rows holding a zero byte build it
  // with an explicit length, since a plain literal would end at that byte.
  std::string printed;
};

class ValueDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ValueDecode, DecodesByCodeAndLength) {
  const DecodeCase& c = GetParam();
  // The length comes from the vector, so an empty row passes 0, possibly with a null address;
  // under code 5 that must still be empty Text.
  Value v = Value::decode(c.bytes.data(), c.code, static_cast<int32_t>(c.bytes.size()));
  EXPECT_EQ(v.kind(), c.kind) << c.what;
  EXPECT_EQ(v.typeCode(), c.code) << c.what;
  EXPECT_EQ(v.toString(), c.printed) << c.what;
}

// Integers lie in little-endian order, dates and times in big-endian 16-bit fields: F4 FF is
// 0xFFF4, or -12, while 07 D4 is 2004.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ValueDecode,
    ::testing::Values(
        DecodeCase{"null", 0, {}, Value::Kind::Null, ""},
        DecodeCase{"null ignores bytes", 0, {1, 2}, Value::Kind::Null, ""},
        DecodeCase{"smallint -12 host order", 2, {0xF4, 0xFF}, Value::Kind::Smallint, "-12"},
        DecodeCase{"integer 5", 3, {5, 0, 0, 0}, Value::Kind::Integer, "5"},
        DecodeCase{"integer min", 3, {0, 0, 0, 0x80}, Value::Kind::Integer, "-2147483648"},
        DecodeCase{"bool true", 12, {1}, Value::Kind::Boolean, "true"},
        DecodeCase{"bool false", 12, {0}, Value::Kind::Boolean, "false"},
        DecodeCase{"date", 8, {0x07, 0xD4, 0, 5, 0, 12}, Value::Kind::Date, "2004-05-12"},
        DecodeCase{"time", 9, {0, 16, 0, 26, 0, 16}, Value::Kind::Time, "16:26:16"},
        DecodeCase{"timestamp", 10, {0x07, 0xD4, 0, 5, 0, 12, 0, 16, 0, 26, 0, 16},
                   Value::Kind::Timestamp, "2004-05-12 16:26:16"},
        DecodeCase{"text", 5, {'h', 'i'}, Value::Kind::Text, "hi"},
        DecodeCase{"empty text", 5, {}, Value::Kind::Text, ""},
        DecodeCase{"text with zero byte", 5, {'a', 0, 'b'}, Value::Kind::Text,
                   std::string("a\0b", 3)},
        DecodeCase{"smallint of wrong length", 2, {1, 2, 3, 4}, Value::Kind::Invalid,
                   std::string("\1\2\3\4", 4)},
        DecodeCase{"date too short", 8, {0x07, 0xD4}, Value::Kind::Invalid,
                   std::string("\x07\xD4", 2)},
        DecodeCase{"bool of two bytes", 12, {1, 1}, Value::Kind::Invalid,
                   std::string("\1\1", 2)},
        DecodeCase{"code never delivered", 14, {'x'}, Value::Kind::Unknown, "x"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      // Test names may not hold blanks or signs, so "smallint -12 host order" becomes
      // "smallint12hostorder". Two rows must therefore differ in letters or digits, or their names
      // collide.
      std::string name;
      for (const char* p = info.param.what; *p != 0; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
      return name;
    });

TEST(ValueDecodeTyped, AccessorsAnswerOnlyTheirKind) {
  const unsigned char ts[] = {0x07, 0xD0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5};
  Value v = Value::decode(ts, fieldTypeTimestamp, sizeof ts);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(v.timestamp().has_value());
  EXPECT_EQ(*v.timestamp(), (Timestamp{{2000, 1, 2}, {3, 4, 5}}));
  EXPECT_FALSE(v.date().has_value());
  EXPECT_FALSE(v.integer().has_value());
  // 0x7FFF in little-endian order, the largest smallint.
  const unsigned char small[] = {0xFF, 0x7F};
  EXPECT_EQ(Value::decode(small, fieldTypeSmallint, 2).smallint(), int16_t{32767});
}

TEST(ValueDecodeTyped, HostileAddressOrLengthIsInvalidNotRead) {
  EXPECT_EQ(Value::decode(nullptr, fieldTypeText, 10).kind(), Value::Kind::Invalid);
  const char text[] = "abc";
  EXPECT_EQ(Value::decode(text, fieldTypeText, -1).kind(), Value::Kind::Invalid);
  // Code none gives Null even without an address, whereas the text code above with a null address
  // and length 10 gives Invalid.
  EXPECT_EQ(Value::decode(nullptr, fieldTypeNone, 0).kind(), Value::Kind::Null);
}

}  // namespace
}  // namespace pghost

// An int8 or oid outside the 32-bit range comes as its text; integer64 reads it
// (and the numeric kinds) without the program parsing it, and refuses any text
// that is not a whole decimal integer in range.
TEST(ValueDecodeTyped, Integer64ReadsNumbersAndIntegerTexts) {
  // Passing the size explicitly lets "12\0" arrive as three bytes, so its trailing zero is seen
  // and refused.
  auto text = [](const std::string& t) { return pghost::Value::decode(t.data(), 5, static_cast<int32_t>(t.size())); };
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  } cases[] = {
      {"4294967301", 4294967301LL},  {"-4294967301", -4294967301LL}, {"+7", 7}, {"0", 0},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {" 12", std::nullopt}, {"12 ", std::nullopt}, {"1.5", std::nullopt}, {"12a", std::nullopt},
      {std::string("12\0", 3), std::nullopt},
  };
  // 4294967301 is 2^32 + 5, so a result cut to 32 bits would show up as 5.
  for (const Case& c : cases) EXPECT_EQ(text(c.text).integer64(), c.want) << c.text;
  const int32_t i = -5;
  const int16_t h = 300;
  EXPECT_EQ(pghost::Value::decode(&i, 3, 4).integer64(), -5);
  EXPECT_EQ(pghost::Value::decode(&h, 2, 2).integer64(), 300);
  const char b = 1;
  // A boolean does not count as a number here, although its byte is 1.
  EXPECT_EQ(pghost::Value::decode(&b, 12, 1).integer64(), std::nullopt);
  EXPECT_EQ(pghost::Value::decode("1234", 13, 4).integer64(), std::nullopt);   // numeric: not text code
  EXPECT_EQ(pghost::Value().integer64(), std::nullopt);
}
