// Conversion of record sets and their values into result tables.
#include "shell/value_cells.h"

#include <charconv>
#include <cstdint>
#include <system_error>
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
  return d.year >= 0 && d.year <= 9999 && d.month >= 0 && d.month <= 99 && d.day >= 0 &&
         d.day <= 99;
}

// The ISO text of a date, without a formatted print per value (a large
// result has one in every row); other ranges go through toString.
void dateText(const pghost::Value& value, std::string& out) {
  if (!plainDate(*value.date())) {
    out = value.toString();
    return;
  }
  const pghost::Date d = *value.date();
  char text[10] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0'};
  digits(text, d.year, 4);
  digits(text + 5, d.month, 2);
  digits(text + 8, d.day, 2);
  out.assign(text, sizeof text);
}

template <class Number>
void numberText(Number n, std::string& out) {
  char text[16];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, n);
  out.assign(text, end.ptr);
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// A bytea value as psql shows it, \x and two hex digits a byte, from the
// escape form the session receives (its \000 already a zero byte): \\ is a
// backslash, \ and three octal digits a byte, any other byte itself. A value
// already in hex form (a session that set bytea_output = hex) stays.
void byteaText(std::string_view escaped, std::string& out) {
  if (escaped.size() >= 2 && escaped[0] == '\\' && escaped[1] == 'x') {
    out.assign(escaped.data(), escaped.size());
    return;
  }
  static const char hex[] = "0123456789abcdef";
  out.assign("\\x");
  out.reserve(2 + 2 * escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(escaped[i]);
    if (byte == '\\' && i + 1 < escaped.size() && escaped[i + 1] == '\\') {
      ++i;
    } else if (byte == '\\' && i + 3 < escaped.size() && isOctal(escaped[i + 1]) &&
               isOctal(escaped[i + 2]) && isOctal(escaped[i + 3])) {
      const int high = escaped[i + 1] - '0', middle = escaped[i + 2] - '0';
      byte = static_cast<unsigned char>((high << 6) | (middle << 3) | (escaped[i + 3] - '0'));
      i += 3;
    }
    out += hex[byte >> 4];
    out += hex[byte & 15];
  }
}

// No output writes a zero byte: the one a value can still hold (a binary
// cursor's row) is shown as \000.
void keepNoZeroBytes(std::string& text) {
  if (text.find('\0') == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == 0) out += "\\000";
    else out += c;
  }
  text.swap(out);
}

// The cell of the current row's decoded value of `column`, in `cell`'s storage.
void fillDecoded(Cell& cell, const pghost::RecordSet& records, int32_t column) {
  using Kind = pghost::Value::Kind;
  const pghost::Value value = records.value(column);
  switch (value.kind()) {
    case Kind::Null:
      cell.kind = Cell::Kind::Null;
      cell.text.clear();
      return;
    case Kind::Smallint:
      cell.kind = Cell::Kind::Number;
      numberText(*value.smallint(), cell.text);
      return;
    case Kind::Integer:
      cell.kind = Cell::Kind::Number;
      numberText(*value.integer(), cell.text);
      return;
    case Kind::Boolean:
      cell.kind = Cell::Kind::Boolean;
      cell.text = *value.boolean() ? "t" : "f";
      return;
    case Kind::Date:
      cell.kind = Cell::Kind::Text;
      dateText(value, cell.text);
      return;
    case Kind::Time:
    case Kind::Timestamp: {
      // Only a text row gives these records, and they keep whole seconds:
      // the server's own text shows the fraction and zone as well.
      cell.kind = Cell::Kind::Text;
      const std::optional<std::string_view> text = records.rawValue(column);
      if (text) cell.text.assign(text->data(), text->size());
      else cell.text = value.toString();
      return;
    }
    case Kind::Text:
    case Kind::Unknown:
    case Kind::Invalid:
      cell.kind = Cell::Kind::Text;
      if (value.typeCode() == pghost::fieldTypeBinary) {
        byteaText(value.bytes(), cell.text);
        return;
      }
      cell.text.assign(value.bytes());
      keepNoZeroBytes(cell.text);
      return;
  }
  cell = Cell::null();
}

// Whether a text integer is one the decoded values give as a number: within
// the signed 32-bit range, as the integer layout holds it.
bool fitsInteger(std::string_view text) {
  int64_t number = 0;
  const std::from_chars_result end =
      std::from_chars(text.data(), text.data() + text.size(), number);
  return end.ec == std::errc() && end.ptr == text.data() + text.size() && number >= INT32_MIN &&
         number <= INT32_MAX;
}
}  // namespace

CellReader::CellReader(const pghost::RecordSet& records, bool textRows) : records_(records) {
  if (!textRows) return;
  const int32_t count = records.columnCount();
  std::vector<int32_t> codes;
  for (int32_t c = 0; c < count; ++c) {
    const std::optional<int32_t> code = records.columnType(c);
    if (!code) return;  // this cursor kind tells no types
    codes.push_back(*code);
  }
  codes_ = std::move(codes);
}

void CellReader::fill(Cell& cell, int32_t column) const {
  if (codes_.empty() || column < 0 || static_cast<size_t>(column) >= codes_.size()) {
    fillDecoded(cell, records_, column);
    return;
  }
  const std::optional<std::string_view> text = records_.rawValue(column);
  if (!text) {
    cell.kind = Cell::Kind::Null;
    cell.text.clear();
    return;
  }
  switch (codes_[static_cast<size_t>(column)]) {
    case pghost::fieldTypeSmallint:
    case pghost::fieldTypeInteger:
      cell.kind = fitsInteger(*text) ? Cell::Kind::Number : Cell::Kind::Text;
      break;
    case pghost::fieldTypeBoolean:
      // As the boolean layout reads it: true when the text starts with t.
      cell.kind = Cell::Kind::Boolean;
      cell.text = !text->empty() && (*text)[0] == 't' ? "t" : "f";
      return;
    case pghost::fieldTypeBinary:
      cell.kind = Cell::Kind::Text;
      byteaText(*text, cell.text);
      return;
    default:
      cell.kind = Cell::Kind::Text;
      break;
  }
  cell.text.assign(text->data(), text->size());
  keepNoZeroBytes(cell.text);
}

Cell CellReader::at(int32_t column) const {
  Cell cell;
  fill(cell, column);
  return cell;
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
    uint64_t cellHash =
        std::hash<std::string_view>()(cell.text) ^ (static_cast<uint64_t>(cell.kind) << 56);
    hash = (hash ^ cellHash) * 1099511628211ull;
    hash ^= hash >> 29;
  }
  return hash;
}

ResultTable streamTable(std::shared_ptr<pghost::RecordSet> records, ReadHooks hooks, bool textRows,
                        std::shared_ptr<std::vector<uint64_t>> prints) {
  ResultTable table;
  int32_t columnCount = records->columnCount();
  for (int32_t c = 0; c < columnCount; ++c) {
    table.columns.push_back(Column{records->columnName(c), records->columnType(c)});
  }
  auto source = std::make_shared<RowSource>();
  RowSource* self = source.get();  // the source owns the reader; no cycle
  size_t count = 0;
  // The reader refers to the record set; members go in reverse order, so it goes first.
  struct Reading {
    std::shared_ptr<pghost::RecordSet> records;
    CellReader cells;
  };
  auto reading = std::make_shared<Reading>(Reading{records, CellReader(*records, textRows)});
  source->interrupted = hooks.interrupted;
  source->next = [reading, hooks, prints, self, count, columnCount,
                  ended = false](std::vector<Cell>& row) mutable {
    auto end = [&] {
      if (!ended && hooks.finished) hooks.finished();
      ended = true;
      return false;
    };
    if (ended) return false;
    if (hooks.interrupted && hooks.interrupted()) {
      self->abandoned = true;
      return end();
    }
    if (!reading->records->next()) return end();
    row.resize(static_cast<size_t>(columnCount));
    for (int32_t c = 0; c < columnCount; ++c) reading->cells.fill(row[static_cast<size_t>(c)], c);
    if (prints) prints->push_back(rowFingerprint(row));
    if (hooks.progress && ++count % progressEvery == 0) hooks.progress(count);
    return true;
  };
  table.source = std::move(source);
  return table;
}

}  // namespace pgshell
