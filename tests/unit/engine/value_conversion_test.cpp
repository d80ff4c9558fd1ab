// cursorColumnValue: each host field type code, NULL fields, rows and columns
// out of range, missing output addresses and the exact buffer bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine_callbacks.h"
#include "engine/type_codes.h"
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
      {fieldTypeInteger, "4294967301", 3, std::string("\x05\x00\x00\x00", 4)},   // int8 2^32 + 5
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
      // Texts shorter than the layout: parts not reached are 0, parts cut short keep their digits.
      {fieldTypeDate, "2004-5", 8, std::string("\x07\xD4\x00\x05\x00\x00", 6)},
      {fieldTypeDate, "20", 8, std::string("\x00\x14\x00\x00\x00\x00", 6)},
      {fieldTypeDate, "", 8, std::string(6, '\0')},
      {fieldTypeTime, "16:2", 9, std::string("\x00\x10\x00\x02\x00\x00", 6)},
      {fieldTypeTimestamp, "2004-05-12", 10,
       std::string("\x07\xD4\x00\x05\x00\x0C\x00\x00\x00\x00\x00\x00", 12)},
      // Texts other than the server's own forms: blanks, '+', stray bytes in a part.
      {fieldTypeInteger, " 12", 3, std::string("\x0C\x00\x00\x00", 4)},
      {fieldTypeInteger, "+7", 3, std::string("\x07\x00\x00\x00", 4)},
      {fieldTypeInteger, "-", 3, std::string(4, '\0')},
      {fieldTypeInteger, "12ab", 3, std::string("\x0C\x00\x00\x00", 4)},
      {fieldTypeInteger, "", 3, std::string(4, '\0')},
      {fieldTypeSmallint, "- 3", 2, std::string(2, '\0')},
      {fieldTypeDate, "2004- 5-1x", 8, std::string("\x07\xD4\x00\x05\x00\x01", 6)},
      {fieldTypeTimestamp, "2004-05-12 16:2x:-1", 10,
       std::string("\x07\xD4\x00\x05\x00\x0C\x00\x10\x00\x02\xFF\xFF", 12)},
  };
  for (const Case& c : cases) {
    Converted got = convert(c.code, Field(c.text));
    EXPECT_EQ(got.type, c.type) << c.text;
    EXPECT_EQ(got.length, static_cast<int32_t>(c.bytes.size())) << c.text;
    EXPECT_EQ(got.bytes(), c.bytes) << "code " << int(c.code) << " text " << c.text;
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
