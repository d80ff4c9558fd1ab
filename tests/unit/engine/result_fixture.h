// In-memory PGresults and cursors over them, built as the backend builds them
// (names from the C allocator, rows and values in the result's arena), so
// cursorClose and freePGresult can release them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/pg_result.h"
#include "engine/db_cursor.h"

namespace enginetest {

struct Column {
  std::string name;
  uint8_t typeCode;
  int16_t size = -1;
  int32_t oid = 0;   // the type OID as sent; 0 when the test needs only the code
};

// One field as read: its bytes (none for NULL) and the unescaped-NUL flag.
struct Field {
  Field(const char* text) : bytes(std::string(text)) {}   // NOLINT: a table of texts reads best
  Field(std::string text, bool hadZeroBytes = false) : bytes(std::move(text)), unescapedNul(hadZeroBytes) {}
  Field(std::nullopt_t) {}
  std::optional<std::string> bytes;
  bool unescapedNul = false;
};

using Row = std::vector<Field>;

// A statusRowsOk result with the given columns and rows; the caller owns it.
plugin::PGresult* makeResult(const std::vector<Column>& columns, const std::vector<Row>& rows);

// A cursor on row -1 over result (which it takes over), as the engine makes one.
plugin::DBCursor* makeCursor(plugin::PGresult* result, plugin::DBDatabase* db = nullptr,
                             const char* tableName = nullptr);

}  // namespace enginetest
