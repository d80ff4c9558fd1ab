// The result forms, each a pass over the rows that writes as it goes.
#include "shell/result_writer.h"

#include <algorithm>
#include <vector>

#include "shell/json_output.h"
#include "shell/terminal_text.h"
#include "shell/utf8.h"

namespace pgshell {

namespace {
// Text is handed on in pieces of about this size: few calls, little held.
constexpr size_t flushAt = 64 * 1024;

class Chunked {
 public:
  explicit Chunked(const TextSink& sink) : sink_(sink) { buffer_.reserve(flushAt + 4096); }
  ~Chunked() { flush(); }
  Chunked(const Chunked&) = delete;
  Chunked& operator=(const Chunked&) = delete;
  std::string& text() { return buffer_; }
  // Hands the buffer on once it is large.
  void maybeFlush() {
    if (buffer_.size() >= flushAt) flush();
  }
  void flush() {
    if (buffer_.empty()) return;
    sink_(buffer_);
    buffer_.clear();
  }

 private:
  const TextSink& sink_;
  std::string buffer_;
};

void pad(std::string& out, size_t count) { out.append(count, ' '); }

// A value as psql shows it: NULL as the null text, anything else (a boolean's
// t or f included) as the cell holds it.
std::string_view shownValue(const Cell& cell, const PrintOptions& options) {
  if (cell.kind == Cell::Kind::Null) return options.nullText;
  return cell.text;
}

// The value's lines, each made safe for a terminal, joined by line feeds: the
// aligned and expanded forms show a value of several lines as psql does.
std::string cellLines(const Cell& cell, const PrintOptions& options) {
  std::string_view text = shownValue(cell, options);
  std::string out;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    out += displayText(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// The widest line of a cellLines text.
size_t linesWidth(std::string_view lines) {
  size_t width = 0;
  for (size_t start = 0;;) {
    size_t end = lines.find('\n', start);
    width = std::max(
        width, displayWidth(lines.substr(
                   start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) return width;
    start = end + 1;
  }
}

// Line `index` of a cellLines text ("" past its last), and whether more follow.
std::string_view lineOf(std::string_view lines, size_t index, bool* more) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) {
      *more = false;
      return std::string_view();
    }
    start = end + 1;
  }
  size_t end = lines.find('\n', start);
  *more = end != std::string_view::npos;
  return lines.substr(start, *more ? end - start : std::string_view::npos);
}

size_t lineCount(std::string_view lines) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
}

// psql right-aligns the numeric types: by the column's type code, so an int8
// that came as text lines up with the others.
bool numericColumn(const Column& column) {
  if (!column.type) return false;
  switch (*column.type) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 11:
    case 13:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> displayNames(const ResultTable& table) {
  std::vector<std::string> names;
  for (const Column& column : table.columns) names.push_back(displayText(column.name));
  return names;
}

void footer(Chunked& out, const PrintOptions& options, size_t rows, bool abandoned) {
  if (options.tuplesOnly) return;
  out.text() += rowCountFooter(rows, abandoned);
  out.text() += '\n';
}

// A footer as psql writes it: its own line ends kept, each line made safe.
std::string footerText(std::string_view footer) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t end = footer.find('\n', start);
    out += displayText(footer.substr(start, end == std::string_view::npos ? end : end - start));
    out += '\n';
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

const TableFrame plainFrame;
const TableFrame& frameOf(const PrintOptions& options) {
  return options.frame ? *options.frame : plainFrame;
}

// A describe command's lines under the rows, then the row count where the table has one.
void footers(Chunked& out, const PrintOptions& options, size_t rows, bool abandoned) {
  if (options.tuplesOnly) return;
  for (const std::string& line : frameOf(options).footers) out.text() += footerText(line);
  if (frameOf(options).countFooter || abandoned) footer(out, options, rows, abandoned);
}

// The heading over a table: as psql, centred over its width, or as it is when wider.
void titleLine(Chunked& out, const PrintOptions& options, size_t tableWidth) {
  const std::string& title = frameOf(options).title;
  if (title.empty() || options.tuplesOnly) return;
  const std::string shown = displayText(title);
  const size_t width = displayWidth(shown);
  if (width < tableWidth) pad(out.text(), (tableWidth - width) / 2);
  out.text() += shown + '\n';
}

// Each cell as shown, kept for the aligned form until all rows are in: the
// texts one after another, each ended by a zero byte (displayText never
// gives one), in blocks that are filled and never moved, so no growth copies
// the store; a bit per cell says whether it is a number (right-aligned).
// About a byte per cell beside its text.
class CellStore {
 public:
  void add(const std::string& shown, bool number) {
    if (blocks_.empty() || blocks_.back().size() + shown.size() + 1 > blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(blockSize, shown.size() + 1));
    }
    blocks_.back() += shown;
    blocks_.back() += '\0';
    numbers_.push_back(number);
  }
  size_t size() const { return numbers_.size(); }

  // Walks the cells in the order they were added.
  class Reader {
   public:
    explicit Reader(const CellStore& store) : store_(store) {}
    // The next cell's text and whether it is a number.
    std::string_view next(bool* number) {
      while (offset_ >= store_.blocks_[block_].size()) {
        ++block_;
        offset_ = 0;
      }
      const std::string& text = store_.blocks_[block_];
      size_t end = text.find('\0', offset_);
      std::string_view cell = std::string_view(text).substr(offset_, end - offset_);
      offset_ = end + 1;
      *number = store_.numbers_[index_++];
      return cell;
    }

   private:
    const CellStore& store_;
    size_t block_ = 0;
    size_t offset_ = 0;
    size_t index_ = 0;
  };

 private:
  static constexpr size_t blockSize = 1 << 20;
  std::vector<std::string> blocks_;
  std::vector<bool> numbers_;
};

// One "-[ RECORD n ]" block; `values` holds the row's shown cells (cellLines).
void expandedRecord(Chunked& out, size_t number, const std::vector<std::string>& names,
                    size_t nameWidth, const std::vector<std::string_view>& values,
                    const std::vector<size_t>& widths) {
  size_t valueWidth = 0;
  for (size_t w : widths) valueWidth = std::max(valueWidth, w);
  std::string label = "-[ RECORD " + std::to_string(number) + " ]";
  size_t ruleWidth = nameWidth + 3 + valueWidth;
  std::string& text = out.text();
  text += label;
  if (ruleWidth > label.size()) text.append(ruleWidth - label.size(), '-');
  text += '\n';
  for (size_t c = 0; c < names.size(); ++c) {
    std::string_view value = c < values.size() ? values[c] : std::string_view();
    bool more = true;
    for (size_t line = 0; more; ++line) {
      std::string_view shown = lineOf(value, line, &more);
      if (line == 0) {
        text += names[c];
        pad(text, nameWidth - displayWidth(names[c]));
      } else {
        pad(text, nameWidth);
      }
      {
        text += " | ";
        text += shown;
        // A value of several lines: a + after each line but its last.
        if (more) {
          pad(text, valueWidth - displayWidth(shown));
          text += '+';
        }
      }
      text += '\n';
    }
  }
  out.maybeFlush();
}

// The end of an expanded table: a describe command's lines, no row count but
// for an empty one, then an empty line.
void expandedEnd(Chunked& out, const PrintOptions& options, size_t rows, bool abandoned) {
  const TableFrame& frame = frameOf(options);
  if (!options.tuplesOnly)
    for (const std::string& line : frame.footers) out.text() += footerText(line);
  if ((rows == 0 && frame.countFooter) || abandoned) footer(out, options, rows, abandoned);
  out.text() += '\n';
}

void expandedTitle(Chunked& out, const PrintOptions& options) {
  const std::string& title = frameOf(options).title;
  if (!title.empty() && !options.tuplesOnly) out.text() += displayText(title) + '\n';
}

size_t widestName(const std::vector<std::string>& names) {
  size_t width = 0;
  for (const std::string& name : names) width = std::max(width, displayWidth(name));
  return width;
}
}  // namespace

std::string rowCountFooter(size_t rows, bool abandoned) {
  std::string text = rows == 1 ? "(1 row" : "(" + std::to_string(rows) + " rows";
  if (abandoned) text += " shown; the rest was abandoned";
  return text + ")";
}

size_t forEachRow(const ResultTable& table,
                  const std::function<void(const std::vector<Cell>&)>& visit, bool* abandoned) {
  size_t count = 0;
  for (const auto& row : table.rows) {
    visit(row);
    ++count;
  }
  bool stopped = table.abandoned;
  if (table.source) {
    std::vector<Cell> row;
    while (table.source->next(row)) {
      visit(row);
      ++count;
    }
    stopped = stopped || table.source->abandoned;
  }
  if (abandoned) *abandoned = stopped;
  return count;
}

void writeAligned(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  size_t columnCount = table.columns.size();
  std::vector<std::string> names = displayNames(table);
  std::vector<size_t> widths(columnCount);
  for (size_t c = 0; c < columnCount; ++c) widths[c] = displayWidth(names[c]);
  CellStore store;
  bool abandoned = false;
  size_t widestValue = 0;  // for the expanded form: every record's rule is that wide
  std::vector<bool> numericColumns(columnCount);
  for (size_t c = 0; c < columnCount; ++c) numericColumns[c] = numericColumn(table.columns[c]);
  size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        for (size_t c = 0; c < columnCount; ++c) {
          std::string shown = c < row.size() ? cellLines(row[c], options) : std::string();
          const size_t width = linesWidth(shown);
          widths[c] = std::max(widths[c], width);
          widestValue = std::max(widestValue, width);
          store.add(shown,
                    numericColumns[c] || (c < row.size() && row[c].kind == Cell::Kind::Number));
        }
      },
      &abandoned);

  Chunked out(sink);
  size_t total = columnCount == 0 ? 0 : columnCount * 3 - 1;
  for (size_t w : widths) total += w;
  if (options.expandedAuto && frameOf(options).expandable && options.terminalColumns > 0 &&
      total > static_cast<size_t>(options.terminalColumns)) {
    size_t nameWidth = widestName(names);
    std::vector<std::string_view> values(columnCount);
    const std::vector<size_t> valueWidths(1, widestValue);
    CellStore::Reader cells(store);
    bool number = false;
    if (rows > 0) expandedTitle(out, options);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columnCount; ++c) values[c] = cells.next(&number);
      expandedRecord(out, r + 1, names, nameWidth, values, valueWidths);
    }
    expandedEnd(out, options, rows, abandoned);
    return;
  }
  titleLine(out, options, total);
  std::string& text = out.text();
  if (columnCount > 0) {
    if (!options.tuplesOnly) {
      for (size_t c = 0; c < columnCount; ++c) {
        if (c > 0) text += '|';
        size_t room = widths[c] - displayWidth(names[c]);
        text += ' ';
        pad(text, room / 2);
        text += names[c];
        pad(text, room - room / 2 + 1);
      }
      text += '\n';
      for (size_t c = 0; c < columnCount; ++c) {
        if (c > 0) text += '+';
        text.append(widths[c] + 2, '-');
      }
      text += '\n';
    }
    CellStore::Reader cells(store);
    std::vector<std::string_view> row(columnCount);
    std::vector<bool> numbers(columnCount);
    for (size_t r = 0; r < rows; ++r) {
      size_t height = 1;
      for (size_t c = 0; c < columnCount; ++c) {
        bool number = false;
        row[c] = cells.next(&number);
        numbers[c] = number;
        height = std::max(height, lineCount(row[c]));
      }
      // A value of several lines: each line in its column, a + after each but its last.
      for (size_t line = 0; line < height; ++line) {
        for (size_t c = 0; c < columnCount; ++c) {
          if (c > 0) text += '|';
          bool more = false;
          std::string_view cell = lineOf(row[c], line, &more);
          size_t room = widths[c] - displayWidth(cell);
          const bool last = c + 1 == columnCount;
          text += ' ';
          // Past a value's last line the last column stays empty.
          const bool beyond = line > 0 && line >= lineCount(row[c]);
          if (numbers[c] && !(last && beyond)) pad(text, room);
          text += cell;
          if (!numbers[c] && (!last || more)) pad(text, room);
          if (more) text += '+';
          else if (!last) text += ' ';
        }
        text += '\n';
      }
      out.maybeFlush();
    }
  } else if (!options.tuplesOnly) {
    text += "--\n";  // rows without columns: only the rule stands for the header
  }
  footers(out, options, rows, abandoned);
  out.text() += '\n';  // psql ends every aligned table with an empty line
}

void writeExpanded(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  std::vector<std::string> names = displayNames(table);
  size_t nameWidth = widestName(names);
  // psql sizes every record's rule by the widest value of the whole result,
  // so the values are kept until the last row is in, as the aligned form does.
  CellStore store;
  size_t valueWidth = 0;
  bool abandoned = false;
  size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        for (size_t c = 0; c < names.size(); ++c) {
          std::string shown = c < row.size() ? cellLines(row[c], options) : std::string();
          valueWidth = std::max(valueWidth, linesWidth(shown));
          store.add(shown, false);
        }
      },
      &abandoned);
  Chunked out(sink);
  CellStore::Reader cells(store);
  std::vector<std::string_view> values(names.size());
  const std::vector<size_t> widths(1, valueWidth);
  bool number = false;
  if (rows > 0) expandedTitle(out, options);  // an empty result shows its footers alone
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < names.size(); ++c) values[c] = cells.next(&number);
    expandedRecord(out, r + 1, names, nameWidth, values, widths);
  }
  expandedEnd(out, options, rows, abandoned);
}

void writeUnaligned(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  Chunked out(sink);
  std::vector<std::string> names = displayNames(table);
  if (!options.tuplesOnly && !frameOf(options).title.empty())
    out.text() += displayText(frameOf(options).title) + '\n';
  if (!options.tuplesOnly && !names.empty()) {
    for (size_t c = 0; c < names.size(); ++c) {
      if (c > 0) out.text() += '|';
      out.text() += names[c];
    }
    out.text() += '\n';
  }
  bool abandoned = false;
  size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        std::string& text = out.text();
        for (size_t c = 0; c < row.size(); ++c) {
          if (c > 0) text += '|';
          text += cellLines(row[c], options);
        }
        text += '\n';
        out.maybeFlush();
      },
      &abandoned);
  footers(out, options, rows, abandoned);
}

namespace {
void csvField(std::string& out, std::string_view text) {
  // A plain loop: find_first_of searches the set once per byte.
  // psql quotes "\\." alone, which COPY would read as the end of the data.
  bool quote = text == "\\.";
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}
}  // namespace

void writeCsv(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  Chunked out(sink);
  // CSV keeps its bytes for a file or a pipe; a person sees no raw controls.
  auto add = [&](std::string_view field) {
    if (options.escapeControls) {
      std::string quoted;
      csvField(quoted, field);
      out.text() += terminalText(quoted);
    } else {
      csvField(out.text(), field);
    }
  };
  if (!options.tuplesOnly) {
    for (size_t c = 0; c < table.columns.size(); ++c) {
      if (c > 0) out.text() += ',';
      add(table.columns[c].name);
    }
    if (!table.columns.empty()) out.text() += '\n';
  }
  forEachRow(table, [&](const std::vector<Cell>& row) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out.text() += ',';
      if (row[c].kind != Cell::Kind::Null) {
        add(shownValue(row[c], options));
      } else if (!options.nullText.empty()) {
        add(options.nullText);
      }
    }
    out.text() += '\n';
    out.maybeFlush();
  });
}

void writeJson(const Outcome& outcome, const TextSink& sink) {
  Chunked out(sink);
  out.text() += jsonOutcomeHead(outcome);
  if (outcome.table) {
    bool first = true;
    forEachRow(*outcome.table, [&](const std::vector<Cell>& row) {
      std::string& text = out.text();
      if (!first) text += ',';
      first = false;
      text += '[';
      for (size_t c = 0; c < row.size(); ++c) {
        if (c > 0) text += ',';
        text += jsonCell(row[c]);
      }
      text += ']';
      out.maybeFlush();
    });
  }
  out.text() += "]}\n";
}

}  // namespace pgshell
