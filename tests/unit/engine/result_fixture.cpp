// Building PGresults and cursors for the engine's unit tests.
#include "tests/unit/engine/result_fixture.h"

#include <cstdlib>
#include <cstring>

namespace enginetest {

namespace {
char* copyBytes(const std::string& bytes) {
  // The extra byte holds the terminator. The size comes from the string, not from a zero search,
  // so zero bytes inside the text survive the copy. The block is from malloc and belongs to
  // whoever stores the pointer.
  char* block = static_cast<char*>(std::malloc(bytes.size() + 1));
  std::memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  return block;
}

// A zero-terminated copy in the result's arena, where the reader keeps its values.
char* arenaCopy(plugin::PGresult* result, const std::string& bytes) {
  char* block = static_cast<char*>(plugin::arenaTake(&result->arena, bytes.size() + 1, 1));
  std::memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  return block;
}
}  // namespace

plugin::PGresult* makeResult(const std::vector<Column>& columns, const std::vector<Row>& rows) {
  plugin::PGresult* result = plugin::newPGresult(nullptr, plugin::statusRowsOk);
  result->fieldCount = static_cast<int32_t>(columns.size());
  if (!columns.empty()) {
    result->fields =
        static_cast<plugin::PGfieldDesc*>(std::calloc(columns.size(), sizeof(plugin::PGfieldDesc)));
    for (size_t i = 0; i < columns.size(); ++i)
      result->fields[i] = {copyBytes(columns[i].name), columns[i].typeCode, columns[i].size,
                          columns[i].oid};
  }
  for (const Row& row : rows) {
    // One entry more than there are columns, so even a row without columns takes a non-empty
    // block. Two columns take three entries, and the last stays zeroed.
    const size_t rowBytes = (columns.size() + 1) * sizeof(plugin::PGvalue);
    auto* values = static_cast<plugin::PGvalue*>(
        plugin::arenaTake(&result->arena, rowBytes, alignof(plugin::PGvalue)));
    std::memset(values, 0, rowBytes);
    for (size_t i = 0; i < columns.size(); ++i) {
      // A row shorter than the column list is filled up with NULLs, and surplus fields are
      // ignored. The conditional yields a temporary Field, which the reference keeps alive for
      // this iteration.
      const Field& f = i < row.size() ? row[i] : Field(std::nullopt);
      // Length -1 alone marks a NULL: its value still points to an empty terminated string, just
      // as an empty field of length 0 does.
      values[i].length = f.bytes ? static_cast<int32_t>(f.bytes->size()) : -1;
      values[i].value = arenaCopy(result, f.bytes ? *f.bytes : std::string());
      values[i].unescapedNul = f.unescapedNul ? 1 : 0;
    }
    if (!plugin::appendRow(result, values)) std::abort();
  }
  return result;
}

plugin::DBCursor* makeCursor(plugin::PGresult* result, plugin::DBDatabase* db,
                             const char* tableName) {
  auto* cursor = static_cast<plugin::DBCursor*>(std::malloc(sizeof(plugin::DBCursor)));
  cursor->result = result;
  // Row -1 lies before the first row, so the first cursorNextRow lands on row 0.
  cursor->currentRow = -1;
  cursor->database = db;
  cursor->tableName = tableName != nullptr ? copyBytes(tableName) : nullptr;
  return cursor;
}

}  // namespace enginetest
