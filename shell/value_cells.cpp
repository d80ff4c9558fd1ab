// Conversion of record sets and their values into result tables.
#include "shell/value_cells.h"

namespace pgshell {

Cell cellFromValue(const pghost::Value& value) {
  using Kind = pghost::Value::Kind;
  switch (value.kind()) {
    case Kind::Null: return Cell::null();
    case Kind::Smallint:
    case Kind::Integer: return Cell::number(value.toString());
    case Kind::Boolean: return Cell::boolean(value.boolean().value_or(false));
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp: return Cell::textValue(value.toString());
    case Kind::Text:
    case Kind::Unknown:
    case Kind::Invalid: return Cell::textValue(value.bytes());
  }
  return Cell::null();
}

namespace {
// Rows between two progress reports: often enough for a person, rarely
// enough to cost nothing.
constexpr size_t progressEvery = 4096;
}  // namespace

ResultTable readTable(pghost::RecordSet& records, const ReadHooks& hooks) {
  ResultTable table;
  int32_t columnCount = records.columnCount();
  for (int32_t c = 0; c < columnCount; ++c) {
    table.columns.push_back(Column{records.columnName(c), records.columnType(c)});
  }
  if (std::optional<int32_t> rows = records.rowCount(); rows && *rows > 0) {
    table.rows.reserve(static_cast<size_t>(*rows));
  }
  while (true) {
    if (hooks.interrupted && hooks.interrupted()) {
      table.abandoned = true;
      break;
    }
    if (!records.next()) break;
    std::vector<Cell> row;
    row.reserve(static_cast<size_t>(columnCount));
    for (int32_t c = 0; c < columnCount; ++c) row.push_back(cellFromValue(records.value(c)));
    table.rows.push_back(std::move(row));
    if (hooks.progress && table.rows.size() % progressEvery == 0) hooks.progress(table.rows.size());
  }
  return table;
}

}  // namespace pgshell
