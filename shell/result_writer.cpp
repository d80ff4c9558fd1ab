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

std::string cellDisplay(const Cell& cell, const PrintOptions& options) {
  return cell.kind == Cell::Kind::Null ? displayText(options.nullText) : displayText(cell.text);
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

// One "-[ RECORD n ]" block; `values` holds the row's shown cells.
void expandedRecord(Chunked& out, size_t number, const std::vector<std::string>& names, size_t nameWidth,
                    const std::vector<std::string_view>& values, const std::vector<size_t>& widths) {
  size_t valueWidth = 0;
  for (size_t w : widths) valueWidth = std::max(valueWidth, w);
  std::string label = "-[ RECORD " + std::to_string(number) + " ]";
  size_t ruleWidth = nameWidth + 3 + valueWidth;
  std::string& text = out.text();
  text += label;
  if (ruleWidth > label.size()) text.append(ruleWidth - label.size(), '-');
  text += '\n';
  for (size_t c = 0; c < names.size(); ++c) {
    text += names[c];
    pad(text, nameWidth - displayWidth(names[c]));
    std::string_view value = c < values.size() ? values[c] : std::string_view();
    if (value.empty()) {
      text += " |";
    } else {
      text += " | ";
      text += value;
    }
    text += '\n';
  }
  out.maybeFlush();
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

size_t forEachRow(const ResultTable& table, const std::function<void(const std::vector<Cell>&)>& visit,
                  bool* abandoned) {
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
  size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        for (size_t c = 0; c < columnCount; ++c) {
          std::string shown = c < row.size() ? cellDisplay(row[c], options) : std::string();
          widths[c] = std::max(widths[c], displayWidth(shown));
          store.add(shown, c < row.size() && row[c].kind == Cell::Kind::Number);
        }
      },
      &abandoned);

  Chunked out(sink);
  size_t total = columnCount == 0 ? 0 : columnCount * 3 - 1;
  for (size_t w : widths) total += w;
  if (options.expandedAuto && options.terminalColumns > 0 && total > static_cast<size_t>(options.terminalColumns)) {
    size_t nameWidth = widestName(names);
    std::vector<std::string_view> values(columnCount);
    std::vector<size_t> valueWidths(columnCount);
    CellStore::Reader cells(store);
    bool number = false;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columnCount; ++c) {
        values[c] = cells.next(&number);
        valueWidths[c] = displayWidth(values[c]);
      }
      expandedRecord(out, r + 1, names, nameWidth, values, valueWidths);
    }
    footer(out, options, rows, abandoned);
    return;
  }
  std::string& text = out.text();
  if (columnCount > 0) {
    if (!options.tuplesOnly) {
      for (size_t c = 0; c < columnCount; ++c) {
        if (c > 0) text += '|';
        size_t room = widths[c] - displayWidth(names[c]);
        text += ' ';
        pad(text, room / 2);
        text += names[c];
        // The last column keeps no trailing blanks.
        if (c + 1 < columnCount) pad(text, room - room / 2 + 1);
      }
      text += '\n';
      for (size_t c = 0; c < columnCount; ++c) {
        if (c > 0) text += '+';
        text.append(widths[c] + 2, '-');
      }
      text += '\n';
    }
    CellStore::Reader cells(store);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columnCount; ++c) {
        if (c > 0) text += '|';
        bool number = false;
        std::string_view cell = cells.next(&number);
        size_t room = widths[c] - displayWidth(cell);
        text += ' ';
        if (number) pad(text, room);
        text += cell;
        if (!number && c + 1 < columnCount) pad(text, room);
        if (c + 1 < columnCount) text += ' ';
      }
      text += '\n';
      out.maybeFlush();
    }
  } else if (!options.tuplesOnly) {
    text += "--\n";   // rows without columns: only the rule stands for the header
  }
  footer(out, options, rows, abandoned);
}

void writeExpanded(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  std::vector<std::string> names = displayNames(table);
  size_t nameWidth = widestName(names);
  Chunked out(sink);
  std::vector<std::string> shown;
  std::vector<std::string_view> values;
  std::vector<size_t> widths;
  bool abandoned = false;
  size_t number = 0;
  size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        shown.assign(names.size(), std::string());
        values.assign(names.size(), std::string_view());
        widths.assign(names.size(), 0);
        for (size_t c = 0; c < names.size() && c < row.size(); ++c) {
          shown[c] = cellDisplay(row[c], options);
          values[c] = shown[c];
          widths[c] = displayWidth(shown[c]);
        }
        expandedRecord(out, ++number, names, nameWidth, values, widths);
      },
      &abandoned);
  footer(out, options, rows, abandoned);
}

void writeUnaligned(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  Chunked out(sink);
  std::vector<std::string> names = displayNames(table);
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
          text += cellDisplay(row[c], options);
        }
        text += '\n';
        out.maybeFlush();
      },
      &abandoned);
  footer(out, options, rows, abandoned);
}

namespace {
void csvField(std::string& out, std::string_view text) {
  // A plain loop: find_first_of searches the set once per byte.
  bool quote = text.empty();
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
        add(row[c].text);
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
