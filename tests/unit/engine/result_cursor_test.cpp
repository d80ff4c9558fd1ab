// Result cursor: moving through rows, counts, column names and types, closing.
#include <gtest/gtest.h>

#include "engine/engine_callbacks.h"
#include "types/type_codes.h"
#include "tests/support/fake_host.h"
#include "tests/unit/engine/result_fixture.h"

using namespace plugin;
using enginetest::makeCursor;
using enginetest::makeResult;
using fakehost::FakeHost;

namespace {

TEST(ResultCursor, NextRowStopsOnTheLastRow) {
  DBCursor* cursor = makeCursor(makeResult({{"n", fieldTypeInteger}}, {{"1"}, {"2"}}));
  EXPECT_EQ(cursorRowCount(cursor), 2);
  EXPECT_EQ(cursor->currentRow, -1);
  EXPECT_TRUE(cursorNextRow(cursor));
  EXPECT_EQ(cursor->currentRow, 0);
  EXPECT_TRUE(cursorNextRow(cursor));
  EXPECT_FALSE(cursorNextRow(cursor));
  EXPECT_FALSE(cursorNextRow(cursor));
  EXPECT_EQ(cursor->currentRow, 1);
  // The last row stays current and readable.
  void* value = nullptr;
  uint8_t type = 0;
  int32_t length = 0;
  cursorColumnValue(cursor, 0, &value, &type, &length);
  EXPECT_EQ(*static_cast<int32_t*>(value), 2);
  cursorClose(cursor);
}

TEST(ResultCursor, EmptyResultsHaveNoRowToMoveTo) {
  // A select without rows and a command result without columns.
  PGresult* command = newPGresult(nullptr, statusCommandOk);
  for (DBCursor* cursor : {makeCursor(makeResult({{"n", fieldTypeInteger}}, {})), makeCursor(command)}) {
    EXPECT_FALSE(cursorNextRow(cursor));
    EXPECT_EQ(cursor->currentRow, -1);
    EXPECT_EQ(cursorRowCount(cursor), 0);
    cursorClose(cursor);
  }
}

TEST(ResultCursor, ColumnNamesAndTypesByIndex) {
  FakeHost host;
  DBCursor* cursor = makeCursor(
      makeResult({{"id", fieldTypeInteger}, {"price", fieldTypeMoney}, {"blob", fieldTypeBinary}}, {}),
      nullptr, "items");
  EXPECT_EQ(cursorColumnCount(cursor), 3);
  const char* names[] = {"id", "price", "blob"};
  const int32_t types[] = {3, 11, 14};
  for (int32_t i = 0; i < 3; ++i) {
    HostString* name = cursorColumnName(cursor, i);
    EXPECT_EQ(FakeHost::bytesOf(name), names[i]);
    EXPECT_EQ(cursorColumnType(cursor, i), types[i]);
  }
  EXPECT_EQ(cursorColumnName(cursor, 3), nullptr);
  EXPECT_EQ(cursorColumnName(cursor, -1), nullptr);
  EXPECT_EQ(cursorColumnType(cursor, 3), -1);
  EXPECT_EQ(cursorColumnType(cursor, -1), -1);
  EXPECT_EQ(host.liveStrings(), 3);   // handed over to the host, not released
  cursorClose(cursor);                // frees the table name and the result (checked by ASan)
  cursorClose(nullptr);
}

}  // namespace
