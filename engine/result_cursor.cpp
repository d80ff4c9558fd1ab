// Result cursor callbacks other than the value conversion: close, counts,
// column names and types, and moving to the next row.
#include <cstdlib>
#include <cstring>

#include "backend/pg_result.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"

namespace plugin {

namespace {
// Reads the result unguarded, so cursor and result must be non-null; with fieldCount 3, columns 0
// to 2 pass.
bool validColumn(const DBCursor* cursor, int32_t column) {
  return column >= 0 && column < cursor->result->fieldCount;
}
}  // namespace

void ZOLT_CALL cursorClose(DBCursor* cursor) {
  if (cursor == nullptr) return;
  // The cursor owns its table name and result, so both go before the struct that holds their
  // pointers.
  std::free(cursor->tableName);
  freePGresult(cursor->result);
  std::free(cursor);
}

int32_t ZOLT_CALL cursorColumnCount(DBCursor* cursor) { return cursor->result->fieldCount; }

int32_t ZOLT_CALL cursorRowCount(DBCursor* cursor) { return cursor->result->rowCount; }

HostString* ZOLT_CALL cursorColumnName(DBCursor* cursor, int32_t column) {
  if (!validColumn(cursor, column)) return nullptr;
  const char* name = cursor->result->fields[column].name;
  // strlen needs a real pointer; a nameless column yields an empty text, while a bad index yields
  // null.
  if (name == nullptr) name = "";
  return ZOLTBuildString(name, static_cast<int32_t>(std::strlen(name)));
}

int32_t ZOLT_CALL cursorColumnType(DBCursor* cursor, int32_t column) {
  // -1 lies outside the uint8_t host type codes, so it cannot be mistaken for a type.
  if (!validColumn(cursor, column)) return -1;
  return cursor->result->fields[column].typeCode;
}

bool ZOLT_CALL cursorNextRow(DBCursor* cursor) {
  // Tested before the increment, so a failed move leaves the last row current and readable by
  // cursorColumnValue: from -1 with two rows, the calls answer true, true, false.
  if (cursor->currentRow + 1 >= cursor->result->rowCount) return false;
  ++cursor->currentRow;
  return true;
}

// The rows stay held until the cursor closes, so any of them can be current
// again; a row outside the result leaves the current one as it is.
bool ZOLT_CALL cursorSeekRow(DBCursor* cursor, int32_t row) {
  if (row < 0 || row >= cursor->result->rowCount) return false;
  cursor->currentRow = row;
  return true;
}

}  // namespace plugin
