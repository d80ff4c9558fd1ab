// Field schema cursor: the five presented columns over the six query columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine_callbacks.h"
#include "types/type_codes.h"
#include "tests/support/fake_host.h"
#include "tests/unit/engine/result_fixture.h"

using namespace plugin;
using enginetest::Column;
using enginetest::makeCursor;
using enginetest::makeResult;
using enginetest::Row;
using fakehost::FakeHost;

namespace {

// The field schema query's columns with the codes their catalog types map to.
const std::vector<Column> schemaColumns = {
    {"attname", fieldTypeChar},     {"atttypid", fieldTypeInteger},
    {"bool", fieldTypeBoolean},     {"attnotnull", fieldTypeBoolean},
    {"attlen", fieldTypeSmallint},  {"atttypmod", fieldTypeInteger}};

// One column as schemaColumnValue reported it, with the value copied out so a test can compare it
// after the cursor moves. For a type code without a matching member, number stays 0 and text stays
// empty.
struct Cell {
  uint8_t type;
  int32_t length;
  int32_t number;      // for codes 2, 3 and 12
  std::string text;    // for code 5
};

// The reported type decides how value is read: 2 bytes for smallint, 4 for integer, 1 for boolean,
// and length bytes for text. A type of 0 matches no branch, so the null value of a cleared column
// is never dereferenced.
Cell cell(DBCursor* cursor, int32_t column) {
  void* value = nullptr;
  uint8_t type = 0;
  int32_t length = 0;
  schemaColumnValue(cursor, column, &value, &type, &length);
  Cell c{type, length, 0, {}};
  if (type == fieldTypeSmallint) c.number = *static_cast<int16_t*>(value);
  if (type == fieldTypeInteger) c.number = *static_cast<int32_t*>(value);
  if (type == fieldTypeBoolean) c.number = *static_cast<uint8_t*>(value);
  if (type == fieldTypeText) c.text.assign(static_cast<const char*>(value), length);
  return c;
}

// Length draws on two query columns. It is normally attlen as a smallint, so varchar(40) gives -1
// although its atttypmod is 44. For char(8) it is atttypmod less 4, 12 - 4 = 8, as an integer.
TEST(SchemaCursor, FourColumnTable) {
  // id int4 not null, title varchar(40), code char(8), flag bool, as the catalog has them.
  DBCursor* cursor = makeCursor(makeResult(
      schemaColumns, {Row{"id", "23", "f", "t", "4", "-1"}, Row{"title", "1043", "f", "f", "-1", "44"},
                      Row{"code", "1042", "f", "f", "-1", "12"}, Row{"flag", "16", "f", "f", "1", "-1"}}));
  struct Expected {
    const char* name;
    int32_t fieldType, isPrimary, notNull, length;
    uint8_t lengthType;
  } rows[] = {{"id", 3, 0, 1, 4, 2}, {"title", 5, 0, 0, -1, 2}, {"code", 4, 0, 0, 8, 3},
              {"flag", 12, 0, 0, 1, 2}};
  for (const Expected& e : rows) {
    // The cursor starts before the first row, so it must move before each set of reads.
    ASSERT_TRUE(cursorNextRow(cursor));
    Cell name = cell(cursor, 0);
    EXPECT_EQ(name.type, fieldTypeText);
    EXPECT_EQ(name.text, e.name);
    // FieldType is the plugin's own code rather than the catalog OID: 1043 becomes 5 and 16
    // becomes 12.
    Cell fieldType = cell(cursor, 1);
    EXPECT_EQ(fieldType.type, fieldTypeInteger);
    EXPECT_EQ(fieldType.length, 4);
    EXPECT_EQ(fieldType.number, e.fieldType) << e.name;
    Cell isPrimary = cell(cursor, 2), notNull = cell(cursor, 3);
    EXPECT_EQ(isPrimary.type, fieldTypeBoolean);
    EXPECT_EQ(isPrimary.number, e.isPrimary);
    EXPECT_EQ(notNull.number, e.notNull) << e.name;
    Cell length = cell(cursor, 4);
    EXPECT_EQ(length.type, e.lengthType) << e.name;
    // The byte count must follow the type, since a caller reads that many bytes through the
    // pointer.
    EXPECT_EQ(length.length, e.lengthType == fieldTypeSmallint ? 2 : 4);
    EXPECT_EQ(length.number, e.length) << e.name;
  }
  EXPECT_FALSE(cursorNextRow(cursor));
  cursorClose(cursor);
}

// Code 4 alone does not select the declared length: OIDs 18 and 19 also map to it but keep attlen.
// Type 1042 with an atttypmod of -1 or NULL falls back to attlen too, instead of giving -1 - 4 =
// -5.
TEST(SchemaCursor, TypesWithoutCodeAndLengthEdges) {
  struct Case {
    Row row;
    int32_t fieldType, length;
    uint8_t lengthType;
  } cases[] = {
      {Row{"tags", "1009", "f", "f", "-1", "-1"}, 255, -1, 2},   // text[]
      {Row{"c", "18", "f", "f", "1", "-1"}, 4, 1, 2},            // "char": fixed size
      {Row{"n", "19", "f", "f", "64", "-1"}, 4, 64, 2},          // name: fixed size
      {Row{"b", "1042", "f", "f", "-1", "-1"}, 4, -1, 2},        // bpchar without a declared length
      {Row{"b", "1042", "f", "f", "-1", std::nullopt}, 4, -1, 2},
      {Row{"t", "25", "f", "f", "-1", "100"}, 5, -1, 2},         // text keeps -1 whatever typmod says
      {Row{"x", std::nullopt, "f", "f", "-1", "12"}, 255, -1, 2},   // no type: not a char column
  };
  for (const Case& c : cases) {
    DBCursor* cursor = makeCursor(makeResult(schemaColumns, {c.row}));
    cursorNextRow(cursor);
    EXPECT_EQ(cell(cursor, 1).number, c.fieldType);
    Cell length = cell(cursor, 4);
    EXPECT_EQ(length.type, c.lengthType);
    EXPECT_EQ(length.number, c.length);
    cursorClose(cursor);
  }
}

TEST(SchemaCursor, OffRowsNamesAndCount) {
  FakeHost host;
  // No cursorNextRow follows, so all reads below happen on row -1.
  DBCursor* cursor = makeCursor(makeResult(schemaColumns, {Row{"id", "23", "f", "t", "4", "-1"}}));
  EXPECT_EQ(schemaColumnCount(cursor), 5);
  // Before the first row: FieldType reads 255 with code 3; everything else is cleared.
  Cell fieldType = cell(cursor, 1);
  EXPECT_EQ(fieldType.type, fieldTypeInteger);
  EXPECT_EQ(fieldType.number, 255);
  // 5 and -1 lie outside the five presented columns and are cleared in the same way.
  for (int32_t column : {0, 2, 3, 4, 5, -1}) {
    Cell c = cell(cursor, column);
    EXPECT_EQ(c.type, 0) << column;
    EXPECT_EQ(c.length, 0) << column;
  }
  const char* names[] = {"ColumnName", "FieldType", "IsPrimary", "NotNull", "Length"};
  // Names depend on the column index alone, so they can be read without a current row.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(FakeHost::bytesOf(schemaColumnName(cursor, i)), names[i]);
  EXPECT_EQ(schemaColumnName(cursor, 5), nullptr);
  EXPECT_EQ(schemaColumnName(cursor, -1), nullptr);
  cursorClose(cursor);
}

}  // namespace
