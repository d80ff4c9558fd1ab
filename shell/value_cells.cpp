// Conversion of record sets and their values into result tables.
#include "shell/value_cells.h"

#include <functional>
#include <string_view>

namespace pgshell {

namespace {
// Digits of `number` (0 <= number < 10^width) into `out`, zero-padded.
void digits(char* out, int number, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
}

bool plainDate(const pghost::Date& d) {
  return d.year >= 0 && d.year <= 9999 && d.month >= 0 && d.month <= 99 && d.day >= 0 && d.day <= 99;
}
bool plainTime(const pghost::Time& t) {
  return t.hour >= 0 && t.hour <= 99 && t.minute >= 0 && t.minute <= 99 && t.second >= 0 && t.second <= 99;
}

// The ISO texts Value::toString gives, without a formatted print per value
// (a large result has one in every row); other ranges go through toString.
std::string dateTimeText(const pghost::Value& value) {
  using Kind = pghost::Value::Kind;
  char text[20] = "0000-00-00 00:00:00";
  if (value.kind() == Kind::Date && plainDate(*value.date())) {
    const pghost::Date d = *value.date();
    digits(text, d.year, 4);
    digits(text + 5, d.month, 2);
    digits(text + 8, d.day, 2);
    return std::string(text, 10);
  }
  if (value.kind() == Kind::Time && plainTime(*value.time())) {
    const pghost::Time t = *value.time();
    digits(text, t.hour, 2);
    text[2] = ':';
    digits(text + 3, t.minute, 2);
    text[5] = ':';
    digits(text + 6, t.second, 2);
    return std::string(text, 8);
  }
  if (value.kind() == Kind::Timestamp && plainDate(value.timestamp()->date) && plainTime(value.timestamp()->time)) {
    const pghost::Timestamp ts = *value.timestamp();
    digits(text, ts.date.year, 4);
    digits(text + 5, ts.date.month, 2);
    digits(text + 8, ts.date.day, 2);
    digits(text + 11, ts.time.hour, 2);
    digits(text + 14, ts.time.minute, 2);
    digits(text + 17, ts.time.second, 2);
    return std::string(text, 19);
  }
  return value.toString();
}
}  // namespace

Cell cellFromValue(const pghost::Value& value) {
  using Kind = pghost::Value::Kind;
  switch (value.kind()) {
    case Kind::Null: return Cell::null();
    case Kind::Smallint: return Cell::number(std::to_string(*value.smallint()));
    case Kind::Integer: return Cell::number(std::to_string(*value.integer()));
    case Kind::Boolean: return Cell::boolean(value.boolean().value_or(false));
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp: return Cell::textValue(dateTimeText(value));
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

uint64_t rowFingerprint(const std::vector<Cell>& row) {
  // Each cell's kind and bytes hashed and folded in; the bytes' length is in
  // their hash, so cells cannot shift into each other.
  uint64_t hash = 14695981039346656037ull;
  for (const Cell& cell : row) {
    uint64_t cellHash = std::hash<std::string_view>()(cell.text) ^ (static_cast<uint64_t>(cell.kind) << 56);
    hash = (hash ^ cellHash) * 1099511628211ull;
    hash ^= hash >> 29;
  }
  return hash;
}

ResultTable streamTable(std::shared_ptr<pghost::RecordSet> records, ReadHooks hooks,
                        std::shared_ptr<std::vector<uint64_t>> prints) {
  ResultTable table;
  int32_t columnCount = records->columnCount();
  for (int32_t c = 0; c < columnCount; ++c) {
    table.columns.push_back(Column{records->columnName(c), records->columnType(c)});
  }
  auto source = std::make_shared<RowSource>();
  RowSource* self = source.get();   // the source owns the reader; no cycle
  size_t count = 0;
  source->next = [records, hooks, prints, self, count, columnCount](std::vector<Cell>& row) mutable {
    if (hooks.interrupted && hooks.interrupted()) {
      self->abandoned = true;
      return false;
    }
    if (!records->next()) return false;
    row.resize(static_cast<size_t>(columnCount));
    for (int32_t c = 0; c < columnCount; ++c) row[static_cast<size_t>(c)] = cellFromValue(records->value(c));
    if (prints) prints->push_back(rowFingerprint(row));
    if (hooks.progress && ++count % progressEvery == 0) hooks.progress(count);
    return true;
  };
  table.source = std::move(source);
  return table;
}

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
