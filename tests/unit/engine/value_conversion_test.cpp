// cursorColumnValue: each host field type code, NULL fields, rows and columns
// out of range, missing output addresses and the exact buffer bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine_callbacks.h"
#include "types/type_codes.h"
#include "tests/unit/engine/result_fixture.h"

using namespace plugin;
using enginetest::Field;
using enginetest::makeCursor;
using enginetest::makeResult;

namespace {

struct Converted {
  void* value = reinterpret_cast<void*>(1);   // something the conversion must clear
  uint8_t type = 99;
  int32_t length = 99;
  std::string bytes() const {
    return value == nullptr ? std::string() : std::string(static_cast<const char*>(value), length);
  }
};

Converted valueOf(DBCursor* cursor, int32_t column) {
  Converted c;
  cursorColumnValue(cursor, column, &c.value, &c.type, &c.length);
  return c;
}

// One column of the given code holding one row with text, converted.
Converted convert(uint8_t code, Field field) {
  DBCursor* cursor = makeCursor(makeResult({{"v", code}}, {{field}}));
  cursorNextRow(cursor);
  Converted c = valueOf(cursor, 0);
  cursorClose(cursor);
  return c;
}

void expectCleared(const Converted& c) {
  EXPECT_EQ(c.value, nullptr);
  EXPECT_EQ(c.type, 0);
  EXPECT_EQ(c.length, 0);
}

TEST(ValueConversion, EachCodeDeliversItsLayout) {
  const std::string z(1, '\0');
  struct Case {
    uint8_t code;
    std::string text;
    uint8_t type;
    std::string bytes;   // exactly what the value address holds for length bytes
  } cases[] = {
      {fieldTypeSmallint, "-12", 2, "\xF4\xFF"},
      {fieldTypeSmallint, "300", 2, std::string("\x2C\x01", 2)},
      {fieldTypeSmallint, "70000", 2, std::string("\x70\x11", 2)},   // low 16 bits
      {fieldTypeInteger, "123456", 3, std::string("\x40\xE2\x01\x00", 4)},
      {fieldTypeInteger, "-1", 3, "\xFF\xFF\xFF\xFF"},
      {fieldTypeInteger, "2147483647", 3, "\xFF\xFF\xFF\x7F"},   // the range's ends stay numbers
      {fieldTypeInteger, "-2147483648", 3, std::string("\x00\x00\x00\x80", 4)},
      {fieldTypeBoolean, "t", 12, "\x01"},
      {fieldTypeBoolean, "f", 12, z},
      {fieldTypeBoolean, "true", 12, "\x01"},
      {fieldTypeBoolean, "T", 12, z},
      {fieldTypeBoolean, "", 12, z},
      {fieldTypeDate, "2004-05-12", 8, std::string("\x07\xD4\x00\x05\x00\x0C", 6)},
      {fieldTypeTime, "16:26:16", 9, std::string("\x00\x10\x00\x1A\x00\x10", 6)},
      {fieldTypeTime, "16:26:16.25+02", 9, std::string("\x00\x10\x00\x1A\x00\x10", 6)},
      {fieldTypeTimestamp, "2004-05-12 16:26:16+02", 10,
       std::string("\x07\xD4\x00\x05\x00\x0C\x00\x10\x00\x1A\x00\x10", 12)},
      {fieldTypeTimestamp, "1999-12-31 23:59:59.999", 10,
       std::string("\x07\xCF\x00\x0C\x00\x1F\x00\x17\x00\x3B\x00\x3B", 12)},
      // Texts other than the server's own forms: blanks, '+', stray bytes in a part.
      {fieldTypeInteger, " 12", 3, std::string("\x0C\x00\x00\x00", 4)},
      {fieldTypeInteger, "+7", 3, std::string("\x07\x00\x00\x00", 4)},
      {fieldTypeInteger, "-", 3, std::string(4, '\0')},
      {fieldTypeInteger, "12ab", 3, std::string("\x0C\x00\x00\x00", 4)},
      {fieldTypeInteger, "", 3, std::string(4, '\0')},
      {fieldTypeSmallint, "- 3", 2, std::string(2, '\0')},
      {fieldTypeTime, "24:00:00", 9, std::string("\x00\x18\x00\x00\x00\x00", 6)},
      {fieldTypeTime, "16:26:16+05:30", 9, std::string("\x00\x10\x00\x1A\x00\x10", 6)},
  };
  for (const Case& c : cases) {
    Converted got = convert(c.code, Field(c.text));
    EXPECT_EQ(got.type, c.type) << c.text;
    EXPECT_EQ(got.length, static_cast<int32_t>(c.bytes.size())) << c.text;
    EXPECT_EQ(got.bytes(), c.bytes) << "code " << int(c.code) << " text " << c.text;
  }
}

// Values the host's layouts cannot hold come as their text, in place, with
// code 5: a number outside the signed 32-bit range (int8, oid) would arrive
// wrapped, and a date or time outside the plain ISO form with a four-digit
// year would be read at the wrong places.
TEST(ValueConversion, ValuesTheLayoutsCannotHoldComeAsText) {
  struct Case {
    uint8_t code;
    std::string text;
  } cases[] = {
      {fieldTypeInteger, "4294967301"},            // int8 2^32 + 5: was the integer 5
      {fieldTypeInteger, "2147483648"},            // one past the range
      {fieldTypeInteger, "-2147483649"},
      {fieldTypeInteger, "4294967295"},            // the largest oid: was -1
      {fieldTypeInteger, "705082704000"},          // a sum() of many rows
      {fieldTypeInteger, "-9223372036854775808"},  // the smallest int8
      {fieldTypeInteger, "99999999999999999999999"},
      {fieldTypeInteger, " +4294967296"},
      {fieldTypeDate, "infinity"},                 // was 0000-00-00
      {fieldTypeDate, "-infinity"},
      {fieldTypeDate, "0044-03-15 BC"},            // was 0044-03-15, a date 87 years off
      {fieldTypeDate, "12345-06-07"},              // was 1234-00-00
      {fieldTypeDate, "2004-5"},                   // cut short
      {fieldTypeDate, ""},
      {fieldTypeDate, "2004- 5-1x"},
      {fieldTypeDate, "2004/05/12"},
      {fieldTypeTime, "16:2"},
      {fieldTypeTime, "16-26-16"},
      {fieldTypeTimestamp, "infinity"},
      {fieldTypeTimestamp, "-infinity"},
      {fieldTypeTimestamp, "0044-03-15 12:00:00 BC"},
      {fieldTypeTimestamp, "0044-03-15 12:00:00+00:53:28 BC"},
      {fieldTypeTimestamp, "12345-06-07 01:02:03"},
      {fieldTypeTimestamp, "2004-05-12"},
      {fieldTypeTimestamp, "2004-05-12T16:26:16"},
      {fieldTypeTimestamp, "2004-05-12 16:2x:-1"},
  };
  for (const Case& c : cases) {
    DBCursor* cursor = makeCursor(makeResult({{"v", c.code}}, {{Field(c.text)}}));
    cursorNextRow(cursor);
    Converted got = valueOf(cursor, 0);
    EXPECT_EQ(got.type, fieldTypeText) << c.text;
    EXPECT_EQ(got.bytes(), c.text);
    if (!c.text.empty()) {
      EXPECT_EQ(got.value, cursor->result->rows[0][0].value) << c.text;
    }
    EXPECT_EQ(cursorColumnType(cursor, 0), c.code);   // the column keeps its code
    cursorClose(cursor);
  }
}

// The network-order bytes of v in n bytes.
std::string be(int64_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

// A binary cursor's rows hold the values' binary forms: integers, booleans and
// dates are read from them; everything else comes as its bytes with code 5.
// Read as texts, an int4 1234 gave 0 and a date 0000-00-00.
TEST(ValueConversion, BinaryRowsAreReadFromTheirBinaryForms) {
  struct Case {
    uint8_t code;
    int32_t oid;
    std::string bytes;
    uint8_t type;
    std::string delivered;
  } cases[] = {
      {fieldTypeInteger, 23, be(1234, 4), 3, std::string("\xD2\x04\x00\x00", 4)},
      {fieldTypeInteger, 23, be(-1, 4), 3, "\xFF\xFF\xFF\xFF"},
      {fieldTypeSmallint, 21, be(-12, 2), 2, "\xF4\xFF"},
      {fieldTypeInteger, 20, be(5, 8), 3, std::string("\x05\x00\x00\x00", 4)},
      {fieldTypeInteger, 20, be(4294967301LL, 8), 5, "4294967301"},
      {fieldTypeInteger, 20, be(INT64_MIN, 8), 5, "-9223372036854775808"},
      {fieldTypeInteger, 26, be(4294967295LL, 4), 5, "4294967295"},   // oid is unsigned
      {fieldTypeInteger, 26, be(16384, 4), 3, std::string("\x00\x40\x00\x00", 4)},
      {fieldTypeBoolean, 16, "\x01", 12, "\x01"},
      {fieldTypeBoolean, 16, std::string(1, '\0'), 12, std::string(1, '\0')},
      {fieldTypeDate, 1082, be(1593, 4), 8, std::string("\x07\xD4\x00\x05\x00\x0C", 6)},
      {fieldTypeDate, 1082, be(0, 4), 8, std::string("\x07\xD0\x00\x01\x00\x01", 6)},
      {fieldTypeDate, 1082, be(-67227, 4), 8, std::string("\x07\x17\x00\x0C\x00\x0A", 6)},
      {fieldTypeDate, 1082, be(-730119, 4), 8, std::string("\x00\x01\x00\x01\x00\x01", 6)},
      {fieldTypeDate, 1082, be(2921939, 4), 8, std::string("\x27\x0F\x00\x0C\x00\x1F", 6)},
      // Dates outside years 1 to 9999 (infinity among them), other forms, odd lengths: bytes.
      {fieldTypeDate, 1082, be(INT32_MAX, 4), 5, be(INT32_MAX, 4)},
      {fieldTypeDate, 1082, be(-730120, 4), 5, be(-730120, 4)},
      {fieldTypeDate, 1082, be(2921940, 4), 5, be(2921940, 4)},
      {fieldTypeTimestamp, 1184, be(0, 8), 5, be(0, 8)},
      {fieldTypeTime, 1083, be(3600000000LL, 8), 5, be(3600000000LL, 8)},
      {fieldTypeInteger, 23, "\x01\x02\x03", 5, "\x01\x02\x03"},
      {fieldTypeBoolean, 16, "", 5, ""},
      {fieldTypeText, 25, "1234", 5, "1234"},
  };
  for (const Case& c : cases) {
    PGresult* result = makeResult({{"v", c.code, -1, c.oid}}, {{Field(c.bytes)}});
    result->binaryRows = 1;
    DBCursor* cursor = makeCursor(result);
    cursorNextRow(cursor);
    Converted got = valueOf(cursor, 0);
    EXPECT_EQ(got.type, c.type) << "oid " << c.oid << " case " << (&c - cases);
    EXPECT_EQ(got.bytes(), c.delivered) << "oid " << c.oid << " case " << (&c - cases);
    cursorClose(cursor);
  }
}

TEST(ValueConversion, TextCodesArriveInPlaceAsCode5) {
  const std::string withZero = std::string("ab") + '\0' + "cd";
  const uint8_t textCodes[] = {fieldTypeChar,    fieldTypeText,    fieldTypeFloat,
                               fieldTypeDouble,  fieldTypeMoney,   fieldTypeNumeric,
                               fieldTypeBinary,  fieldTypeOther};
  for (uint8_t code : textCodes) {
    DBCursor* cursor = makeCursor(makeResult({{"v", code}}, {{Field(withZero, true)}}));
    cursorNextRow(cursor);
    Converted got = valueOf(cursor, 0);
    EXPECT_EQ(got.type, fieldTypeText) << int(code);
    EXPECT_EQ(got.bytes(), withZero) << int(code);
    // In place: the address is the result's own block.
    EXPECT_EQ(got.value, cursor->result->rows[0][0].value);
    EXPECT_EQ(cursorColumnType(cursor, 0), code);
    cursorClose(cursor);
  }
}

TEST(ValueConversion, NullRowAndColumnOutOfRangeGiveClearedOutputs) {
  DBCursor* cursor = makeCursor(makeResult({{"i", fieldTypeInteger}, {"d", fieldTypeDate}},
                                           {{"1", std::nullopt}, {std::nullopt, "2004-05-12"}}));
  expectCleared(valueOf(cursor, 0));   // before the first row
  ASSERT_TRUE(cursorNextRow(cursor));
  expectCleared(valueOf(cursor, 1));   // NULL date
  expectCleared(valueOf(cursor, -1));
  expectCleared(valueOf(cursor, 2));
  ASSERT_TRUE(cursorNextRow(cursor));
  expectCleared(valueOf(cursor, 0));   // NULL integer
  EXPECT_EQ(valueOf(cursor, 1).type, fieldTypeDate);
  cursor->currentRow = 2;              // past the last row
  expectCleared(valueOf(cursor, 1));
  cursorClose(cursor);
}

TEST(ValueConversion, WithoutTypeAddressTheTextComesUnconverted) {
  DBCursor* cursor = makeCursor(makeResult({{"i", fieldTypeInteger}}, {{"1234"}}));
  cursorNextRow(cursor);
  void* value = nullptr;
  int32_t length = 0;
  cursorColumnValue(cursor, 0, &value, nullptr, &length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(static_cast<const char*>(value), length), "1234");
  // Missing value or length addresses are skipped; the type still comes.
  uint8_t type = 0;
  cursorColumnValue(cursor, 0, nullptr, &type, nullptr);
  EXPECT_EQ(type, fieldTypeInteger);
  cursorColumnValue(cursor, 0, nullptr, nullptr, nullptr);
  cursorClose(cursor);
}

TEST(ValueConversion, BuffersAreSharedPerKind) {
  DBCursor* a = makeCursor(makeResult({{"i", fieldTypeInteger}}, {{"1"}}));
  DBCursor* b = makeCursor(makeResult({{"i", fieldTypeInteger}}, {{"2"}}));
  cursorNextRow(a);
  cursorNextRow(b);
  Converted first = valueOf(a, 0);
  Converted second = valueOf(b, 0);
  EXPECT_EQ(first.value, second.value);
  EXPECT_EQ(*static_cast<int32_t*>(first.value), 2);
  cursorClose(a);
  cursorClose(b);
}

}  // namespace
