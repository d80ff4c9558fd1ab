// The result forms, each a pass over the rows that writes as it goes.
#include "shell/result_writer.h"

#include <algorithm>
#include <vector>

#include "shell/json_output.h"
#include "shell/numeric_locale.h"
#include "shell/terminal_text.h"
#include "shell/utf8.h"

namespace pgshell {

namespace {
// Text is handed on in pieces of about this size: few calls, little held.
constexpr size_t flushAt = 64 * 1024;

class Chunked {
 public:
  // `batchRows`: rows come in batches of that many (FETCH_COUNT), each handed
  // on once written, as psql writes a batch before it fetches the next.
  explicit Chunked(const TextSink& sink, size_t batchRows = 0)
      : sink_(sink), batchRows_(batchRows) {
    buffer_.reserve(flushAt + 4096);
  }
  ~Chunked() { flush(); }
  Chunked(const Chunked&) = delete;
  Chunked& operator=(const Chunked&) = delete;
  std::string& text() { return buffer_; }
  // Hands the buffer on once it is large.
  void maybeFlush() {
    if (buffer_.size() >= flushAt) flush();
  }
  // A row of a streaming form written: the buffer goes on when it is large
  // or the row ends a batch.
  void rowWritten() {
    if (batchRows_ > 0 && ++rows_ % batchRows_ == 0) {
      flush();
    } else {
      maybeFlush();
    }
  }
  void flush() {
    if (buffer_.empty()) return;
    sink_(buffer_);
    buffer_.clear();
  }

 private:
  const TextSink& sink_;
  std::string buffer_;
  size_t batchRows_ = 0;
  size_t rows_ = 0;
};

void pad(std::string& out, size_t count) { out.append(count, ' '); }

// A value as psql shows it: NULL as the null text, anything else (a boolean's
// t or f included) as the cell holds it.
std::string_view shownValue(const Cell& cell, const PrintOptions& options) {
  if (cell.kind == Cell::Kind::Null) return options.nullText;
  return cell.text;
}

}  // namespace

std::string_view numberShown(const Cell& cell, bool number, const PrintOptions& options,
                             std::string& localized) {
  if (!number || !options.numericLocale || cell.kind == Cell::Kind::Null)
    return shownValue(cell, options);
  localized = localizedNumber(cell.text, *options.numericLocale);
  return localized;
}

namespace {

// One line of a value as the aligned forms show it: a tab as blanks up to the
// next multiple of 8, as psql lays it out, the rest made safe for a terminal.
void appendShownLine(std::string& out, std::string_view line) {
  const size_t start = out.size();
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    out += displayText(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
    if (tab == std::string_view::npos) return;
    const size_t width = displayWidth(std::string_view(out).substr(start));
    out.append(8 - width % 8, ' ');
    from = tab + 1;
  }
}

// The value's lines, each made safe for a terminal, joined by line feeds: the
// aligned and expanded forms show a value of several lines as psql does.
std::string shownLines(std::string_view text) {
  std::string out;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    appendShownLine(out, text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                          : end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string cellLines(const Cell& cell, const PrintOptions& options, bool number) {
  std::string localized;
  return shownLines(numberShown(cell, number, options, localized));
}

// A value for the unaligned form: as it is for a file or a pipe (psql's
// bytes), made safe for a terminal.
std::string unalignedValue(const Cell& cell, const PrintOptions& options, bool number) {
  if (options.escapeControls) return cellLines(cell, options, number);
  std::string localized;
  return std::string(numberShown(cell, number, options, localized));
}

// Each column's right alignment by its type, for the writers that go by it.
std::vector<bool> numericColumns(const ResultTable& table) {
  std::vector<bool> numbers;
  for (const Column& column : table.columns) numbers.push_back(numericColumn(column));
  return numbers;
}

bool numberAt(const std::vector<bool>& numbers, const std::vector<Cell>& row, size_t c) {
  return (c < numbers.size() && numbers[c]) || row[c].kind == Cell::Kind::Number;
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

// The column names as the aligned forms show them: a name of several lines
// line by line, as a value.
std::vector<std::string> displayNames(const ResultTable& table) {
  std::vector<std::string> names;
  for (const Column& column : table.columns) names.push_back(shownLines(column.name));
  return names;
}

// The names as the unaligned form writes them: as they are but to a terminal.
std::vector<std::string> unalignedNames(const ResultTable& table, const PrintOptions& options) {
  std::vector<std::string> names;
  for (const Column& column : table.columns)
    names.push_back(options.escapeControls ? shownLines(column.name) : column.name);
  return names;
}

void footer(Chunked& out, const PrintOptions& options, size_t rows, bool abandoned) {
  if (options.tuplesOnly || (!options.footer && !abandoned)) return;
  out.text() += rowCountFooter(rows, abandoned);
  out.text() += '\n';
}

// A describe command's lines under the rows, each line made safe, its own
// line ends kept.
void extraFooters(Chunked& out, const PrintOptions& options) {
  if (options.tuplesOnly) return;
  for (const std::string& footer : options.footers) {
    for (size_t start = 0;;) {
      const size_t end = footer.find('\n', start);
      out.text() += displayText(std::string_view(footer).substr(
          start, end == std::string::npos ? std::string::npos : end - start));
      out.text() += '\n';
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

// Each cell as shown, kept for the aligned form until all rows are in: the
// texts one after another, each ended by a zero byte (displayText never
// gives one), in blocks that are filled and never moved, so no growth copies
// the store; a bit per cell says whether it is a number (right-aligned).
// About a byte per cell beside its text.
class CellStore {
 public:
  void add(const std::string& shown, bool number) {
    // The + 1 is the closing zero byte. A new block starts when the text would exceed the current
    // capacity, since growing the string would copy it.
    if (blocks_.empty() || blocks_.back().size() + shown.size() + 1 > blocks_.back().capacity()) {
      blocks_.emplace_back();
      // A text too long for a normal block gets one of its own size: 2,000,000 bytes shown reserve
      // 2,000,001.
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
      // A block read to its end leads to the start of the next one. The loop counts on that block
      // being there, so callers may ask for at most size() cells.
      while (offset_ >= store_.blocks_[block_].size()) {
        ++block_;
        offset_ = 0;
      }
      const std::string& text = store_.blocks_[block_];
      // With "ab" and an empty text stored, the first call finds its end at 2 and moves offset_ to
      // 3; the second finds its end at 3 and gives an empty view, so empty cells keep their place.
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

// The rule line of an expanded record (or between records without labels),
// drawn with `rule`, with `label` written over its start: psql keeps the
// rule's length and lets a longer label run on. Border 0 has blanks for a
// rule, one short of the record.
std::string expandedRule(const PrintOptions& options, const RuleChars& rule, size_t nameWidth,
                         size_t valueWidth, const std::string& label, bool markBefore = false) {
  // One entry per column of the line, so a label can stand over any of them.
  std::vector<std::string_view> columns;
  if (options.border == 0) {
    columns.assign(nameWidth + valueWidth + (markBefore ? 1 : 0), " ");
  } else {
    columns.assign(nameWidth + (markBefore ? 2 : 1), rule.line);
    columns.push_back(rule.cross);
    columns.insert(columns.end(), valueWidth + 1, rule.line);
  }
  std::vector<std::string_view> labelColumns;
  if (!label.empty() && options.border == 1) labelColumns.push_back(rule.line);
  for (size_t i = 0; i < label.size(); ++i)
    labelColumns.push_back(std::string_view(label).substr(i, 1));
  if (labelColumns.size() > columns.size()) columns.resize(labelColumns.size());
  std::copy(labelColumns.begin(), labelColumns.end(), columns.begin());
  std::string line;
  if (options.border == 2) line.append(rule.left).append(rule.line);
  for (std::string_view column : columns) line += column;
  if (options.border == 2) line.append(rule.line).append(rule.right);
  return line;
}

std::string recordLabel(const PrintOptions& options, size_t number) {
  const std::string digits = std::to_string(number);
  if (options.border == 0) return "* Record " + digits;
  return "[ RECORD " + digits + " ]";
}

// The pieces a line of a value takes in a column `width` wide, cut where the
// next character would not fit.
void cutToWidth(std::string_view line, size_t width, std::vector<std::string_view>& pieces) {
  pieces.clear();
  size_t start = 0, used = 0;
  for (size_t pos = 0; pos < line.size();) {
    size_t length = utf8SequenceLength(line, pos);
    if (length == 0) length = 1;
    const size_t columns = displayWidth(line.substr(pos, length));
    if (used + columns > width && pos > start) {
      pieces.push_back(line.substr(start, pos - start));
      start = pos;
      used = 0;
    }
    used += columns;
    pos += length;
  }
  pieces.push_back(line.substr(start));
}

// A printed line of an expanded value: a line of it, or a piece of one the
// wrapped form cut.
struct AlignedPiece {
  std::string_view text;
  bool cut = false;        // goes on on the next line (a . after)
  bool continued = false;  // the rest of a line cut above (a . before)
  bool more = false;       // the value's next line follows (a + after)
  bool newline = false;    // a line after the value's first
};

// What stands between columns before a cell, by how it goes on from the line above.
const std::string& separatorBefore(const LineChars& chars, bool continued, bool newline,
                                   bool blank) {
  if (continued) return chars.columnWrap;
  if (newline) return chars.columnNewline;
  if (blank) return chars.columnBlank;
  return chars.column;
}

// One record of the expanded form; `values` holds the row's shown cells (cellLines).
void expandedRecord(Chunked& out, const PrintOptions& options, size_t number,
                    const std::vector<std::string>& names, size_t nameWidth,
                    const std::vector<std::string_view>& values, size_t valueWidth) {
  std::string& text = out.text();
  const LineChars& chars = options.lineChars;
  // The first record's rule is the table's top; the others stand between records.
  const RuleChars& rule = number == 1 ? chars.top : chars.middle;
  // psql gives the names a column for their + marks where one has several
  // lines; a border gives them one always.
  bool multiLine = false;
  for (const std::string& name : names)
    multiLine = multiLine || name.find('\n') != std::string::npos;
  // old-ascii marks a name's later lines before them, in a column of their
  // own where a name has several lines (the frame's, at border 2).
  const bool markBefore = options.border < 2 && !chars.marksAfter && multiLine;
  const bool marks = options.border > 0 || (multiLine && chars.marksAfter);
  if (!options.tuplesOnly) {
    text += expandedRule(options, rule, nameWidth, valueWidth, recordLabel(options, number),
                         markBefore);
    text += '\n';
  } else if (number > 1 || options.border == 2) {
    text += expandedRule(options, rule, nameWidth, valueWidth, "", markBefore);
    text += '\n';
  }
  std::vector<AlignedPiece> pieces;
  std::vector<std::string_view> cuts;
  for (size_t c = 0; c < names.size(); ++c) {
    std::string_view value = c < values.size() ? values[c] : std::string_view();
    // Wrapped: a line wider than the value column goes on on the next lines,
    // a . after each piece but its last and before each but its first.
    pieces.clear();
    bool more = true;
    for (size_t line = 0; more; ++line) {
      std::string_view whole = lineOf(value, line, &more);
      cuts.clear();
      if (displayWidth(whole) > valueWidth) cutToWidth(whole, valueWidth, cuts);
      else cuts.push_back(whole);
      for (size_t k = 0; k < cuts.size(); ++k) {
        const bool cut = k + 1 < cuts.size();
        pieces.push_back(AlignedPiece{cuts[k], cut, k > 0, !cut && more, k == 0 && line > 0});
      }
    }
    const size_t nameLines =
        static_cast<size_t>(std::count(names[c].begin(), names[c].end(), '\n')) + 1;
    for (size_t line = 0; line < std::max(pieces.size(), nameLines); ++line) {
      bool nameMore = false;
      const std::string_view name = lineOf(names[c], line, &nameMore);
      // old-ascii marks a name's later lines before them.
      if (options.border == 2) text += chars.border;
      if (options.border == 2 || markBefore)
        text += line > 0 && line < nameLines ? chars.headerNewlineLeft : " ";
      text += name;
      pad(text, nameWidth - displayWidth(name));
      if (marks) text += nameMore ? chars.headerNewlineRight : " ";
      const AlignedPiece* piece = line < pieces.size() ? &pieces[line] : nullptr;
      if (options.border > 0) {
        text += piece ? separatorBefore(chars, piece->continued, piece->newline, false)
                      : chars.columnBlank;
      }
      if (!piece) {
        // The name goes on below its value: the frame alone.
        if (options.border == 2) {
          pad(text, valueWidth + 2);
          text += chars.border;
        }
        text += '\n';
        continue;
      }
      text += piece->continued ? chars.wrapLeft : " ";
      text += piece->text;
      // A value of several lines: a + after each line but its last.
      const bool marked = options.border == 2 || chars.marksAfter;
      if (options.border == 2 || (marked && (piece->cut || piece->more)))
        pad(text, valueWidth - displayWidth(piece->text));
      if (marked && piece->cut) text += chars.wrapRight;
      else if (marked && piece->more) text += chars.newlineRight;
      else if (options.border == 2) text += ' ';
      if (options.border == 2) text += chars.border;
      text += '\n';
    }
  }
  out.maybeFlush();
}

// The end of an expanded table: the frame's last rule, no row count but for
// an empty one, then an empty line.
void expandedEnd(Chunked& out, const PrintOptions& options, size_t rows, bool abandoned,
                 size_t nameWidth, size_t valueWidth) {
  if (rows > 0 && options.border == 2) {
    out.text() += expandedRule(options, options.lineChars.bottom, nameWidth, valueWidth, "");
    out.text() += '\n';
  }
  // psql sets a describe command's footers off the last record by an empty line.
  if (rows > 0 && !options.footers.empty() && !options.tuplesOnly) out.text() += '\n';
  extraFooters(out, options);
  if (rows == 0 || abandoned) footer(out, options, rows, abandoned);
  out.text() += '\n';
}

// The title over an expanded table: as it stands.
void expandedTitle(Chunked& out, const PrintOptions& options, size_t rows) {
  if (options.title && !options.tuplesOnly && rows > 0) out.text() += *options.title + "\n";
}

size_t widestName(const std::vector<std::string>& names) {
  size_t width = 0;
  for (const std::string& name : names) width = std::max(width, linesWidth(name));
  return width;
}
}  // namespace

// By the type code, so an int8 that came as text lines up with the others.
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

std::string rowCountFooter(size_t rows, bool abandoned) {
  // The bracket stays open so that the note can go inside it: "(1 row shown; the rest was
  // abandoned)".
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

namespace {
// The width of an aligned table's lines for `widths`, as psql counts it to
// centre the title and to choose \x auto.
size_t tableWidth(const std::vector<size_t>& widths, int border) {
  size_t total = 0;
  for (size_t w : widths) total += w;
  const size_t n = widths.size();
  if (n == 0) return 0;
  if (border == 0) return total + n;
  return border == 2 ? total + 3 * n + 1 : total + 3 * n - 1;
}

// "+----+------+" (border 2), "----+------" (1), "---- ------" (0), in
// `rule`'s characters.
void horizontalRule(std::string& text, const std::vector<size_t>& widths, int border,
                    const RuleChars& rule) {
  for (size_t c = 0; c < widths.size(); ++c) {
    if (border == 2 && c == 0) text += rule.left;
    if (border == 0) {
      if (c > 0) text += ' ';
      for (size_t i = 0; i < widths[c]; ++i) text += rule.line;
    } else {
      if (c > 0) text += rule.cross;
      for (size_t i = 0; i < widths[c] + 2; ++i) text += rule.line;
    }
  }
  if (border == 2 && !widths.empty()) text += rule.right;
  text += '\n';
}

// One printed line of an aligned row. Each cell is its column's width and a
// mark after it (a blank, or + where its value goes on); the border gives
// what stands between and around. The last column of a borderless or
// single-border table is not padded out, as psql leaves it.
struct AlignedCell {
  std::string_view text;
  bool number = false;     // right-aligned
  bool centred = false;    // a column name
  bool more = false;       // the value goes on on the next line
  bool beyond = false;     // the value ended on an earlier line
  bool cut = false;        // wrapped: the line goes on on the next line (a . after)
  bool continued = false;  // wrapped: the rest of a line cut above (a . before)
  bool newline = false;    // a line of the value (or name) after its first
};

void alignedLine(std::string& text, const std::vector<AlignedCell>& cells,
                 const std::vector<size_t>& widths, int border, bool header,
                 const LineChars& chars) {
  for (size_t c = 0; c < cells.size(); ++c) {
    const AlignedCell& cell = cells[c];
    const bool last = c + 1 == cells.size();
    if (c == 0 && border == 2) text += chars.border;
    else if (c > 0 && border > 0 && header) text += chars.column;
    else if (c > 0 && border > 0)
      text += separatorBefore(chars, cell.continued, cell.newline, cell.beyond);
    // The mark before a cell: where old-ascii marks what goes on, and where
    // a borderless old-ascii table parts its columns.
    if (border > 0 || (!chars.marksAfter && c > 0)) {
      if (header) text += cell.newline ? chars.headerNewlineLeft : " ";
      else text += cell.continued ? chars.wrapLeft : " ";
    }
    const size_t room = widths[c] - std::min(widths[c], displayWidth(cell.text));
    const bool padOut = border == 2 || !last || cell.more || cell.cut || header;
    if (cell.centred) {
      pad(text, room / 2);
      text += cell.text;
      pad(text, room - room / 2);
    } else if (cell.number) {
      if (!(last && cell.beyond && border < 2)) pad(text, room);
      text += cell.text;
    } else {
      text += cell.text;
      if (padOut) pad(text, room);
    }
    if (header) {
      if (border > 0 || chars.marksAfter) text += cell.more ? chars.headerNewlineRight : " ";
    } else if (cell.cut || cell.more) {
      // A borderless old-ascii table parts its columns by the marks before them.
      if (border > 0 || chars.marksAfter || last)
        text += cell.cut ? chars.wrapRight : chars.newlineRight;
    } else if (padOut && (border > 0 || chars.marksAfter)) {
      text += ' ';
    }
  }
  if (border == 2) text += chars.border;
  text += '\n';
}

// The wrapped form's widths: while the table is wider than `limit`, the
// column whose width is the largest against its average value (wide ones a
// little more, by 1% of their widest value) gives up a column; none goes
// below its name's width.
void shrinkToFit(std::vector<size_t>& widths, const std::vector<size_t>& nameWidths,
                 const std::vector<double>& averages, int border, size_t limit) {
  const std::vector<size_t> widest = widths;
  size_t total = tableWidth(widths, border);
  while (total > limit) {
    double worstRatio = 0;
    size_t worst = widths.size();
    for (size_t c = 0; c < widths.size(); ++c) {
      if (averages[c] <= 0 || widths[c] <= nameWidths[c]) continue;
      const double ratio =
          static_cast<double>(widths[c]) / averages[c] + static_cast<double>(widest[c]) * 0.01;
      if (ratio > worstRatio) {
        worstRatio = ratio;
        worst = c;
      }
    }
    if (worst == widths.size()) return;
    --widths[worst];
    --total;
  }
}

// The expanded form of rows kept in `store`: records, the frame's end and
// the footer.
// How a batch's table ends: the row count of the whole result and whether
// it was abandoned; none for a batch that more follow.
struct TableEnd {
  size_t rows = 0;
  bool abandoned = false;
};

// The rows of one FETCH_COUNT batch (or of the whole result) as the aligned
// forms keep them until the batch is complete; psql sizes each batch alone.
struct AlignedBatch {
  std::vector<size_t> widths;
  std::vector<size_t> widthSums;  // for the wrapped form's averages
  CellStore store;
  size_t rows = 0;
  size_t widestValue = 0;  // for the expanded form: every record's rule is that wide
};

// True when Ctrl-C asks the writing of a kept table to stop before its next row.
bool stopWriting(const ResultTable& table) {
  return table.source && table.source->interrupted && table.source->interrupted();
}

// The expanded form of a batch's rows: the title over the first batch
// (`head`), records numbered on from `prior`, the frame's end and the
// footer after the last (`end`).
void expandedFromStore(Chunked& out, const PrintOptions& options, const ResultTable& table,
                       const std::vector<std::string>& names, const AlignedBatch& batch, bool head,
                       size_t prior, std::optional<TableEnd> end) {
  const size_t nameWidth = widestName(names);
  size_t valueWidth = batch.widestValue;
  // The wrapped form narrows the value column to fit the width.
  int limit = options.columns > 0 ? options.columns : options.terminalColumns;
  // Border 0 gives the names a column for their marks when one has several lines.
  const bool multiLineName = std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.find('\n') != std::string::npos;
  });
  // old-ascii has no mark after the value; its names have one before them
  // where one has several lines.
  const bool oldAscii = !options.lineChars.marksAfter;
  const size_t frame = options.border == 0   ? (oldAscii ? 1 : 2) + (multiLineName ? 1 : 0)
                       : options.border == 1 ? (oldAscii && !multiLineName ? 3 : 4)
                                             : 7;
  // No narrower than the record's heading ("-[ RECORD 12 ]"), as psql.
  if (limit > 0 && !options.tuplesOnly) {
    const size_t label = options.border == 0 ? 9 : options.border == 1 ? 12 : 15;
    limit = std::max(limit, static_cast<int>(std::to_string(batch.rows).size() + label));
  }
  if (options.wrapped && limit > 0 && static_cast<size_t>(limit) > nameWidth + frame &&
      nameWidth + frame + valueWidth > static_cast<size_t>(limit)) {
    valueWidth = static_cast<size_t>(limit) - nameWidth - frame;
  }
  if (head) expandedTitle(out, options, batch.rows);
  std::vector<std::string_view> values(names.size());
  CellStore::Reader cells(batch.store);
  bool number = false;
  for (size_t r = 0; r < batch.rows; ++r) {
    if (stopWriting(table)) {
      if (end) expandedEnd(out, options, prior + r, true, nameWidth, valueWidth);
      return;
    }
    for (size_t c = 0; c < names.size(); ++c) values[c] = cells.next(&number);
    expandedRecord(out, options, prior + r + 1, names, nameWidth, values, valueWidth);
  }
  if (end) expandedEnd(out, options, end->rows, end->abandoned, nameWidth, valueWidth);
}

AlignedBatch emptyBatch(const std::vector<std::string>& names) {
  AlignedBatch batch;
  for (const std::string& name : names) batch.widths.push_back(linesWidth(name));
  batch.widthSums.resize(names.size());
  return batch;
}

// Reads the table's rows a batch at a time (the whole result when it has no
// batch size), handing each complete batch to `write` with whether it is
// the first, the rows before it and how the table ends (none while more
// follow). Rows an error stopped part-way get no last batch: the error
// follows what was written.
void forEachBatch(const ResultTable& table, const std::vector<std::string>& names,
                  const PrintOptions& options,
                  const std::function<void(const AlignedBatch&, bool head, size_t prior,
                                           std::optional<TableEnd> end)>& write) {
  const size_t columnCount = names.size();
  const std::vector<bool> numbers = numericColumns(table);
  AlignedBatch batch = emptyBatch(names);
  size_t prior = 0;
  bool head = true;
  bool abandoned = false;
  const size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        for (size_t c = 0; c < columnCount; ++c) {
          const bool number = c < row.size() ? numberAt(numbers, row, c) : numbers[c];
          std::string shown = c < row.size() ? cellLines(row[c], options, number) : std::string();
          const size_t width = linesWidth(shown);
          batch.widths[c] = std::max(batch.widths[c], width);
          batch.widthSums[c] += width;
          batch.widestValue = std::max(batch.widestValue, width);
          batch.store.add(shown, number);
        }
        if (++batch.rows < table.batchRows || table.batchRows == 0) return;
        write(batch, head, prior, std::nullopt);
        head = false;
        prior += batch.rows;
        batch = emptyBatch(names);
      },
      &abandoned);
  if (failedPartWay(table)) return;
  write(batch, head, prior, TableEnd{rows, abandoned});
}

// One batch of the aligned form: the title and header over the first
// (`head`), the frame's end and the footer under the last (`end`).
void writeAlignedBatch(Chunked& out, const ResultTable& table,
                       const std::vector<std::string>& names, AlignedBatch& batch,
                       const PrintOptions& options, bool head, size_t prior,
                       std::optional<TableEnd> end) {
  const size_t columnCount = names.size();
  std::vector<size_t>& widths = batch.widths;
  const size_t rows = batch.rows;
  const int border = options.border;
  const LineChars& chars = options.lineChars;
  size_t total = tableWidth(widths, border);
  const int limit = options.columns > 0 ? options.columns : options.terminalColumns;
  if (options.expandedAuto && limit > 0 && total > static_cast<size_t>(limit)) {
    expandedFromStore(out, options, table, names, batch, head, prior, end);
    return;
  }
  const bool wrapping = options.wrapped && limit > 0 && total > static_cast<size_t>(limit);
  if (wrapping) {
    std::vector<size_t> nameWidths(columnCount);
    std::vector<double> averages(columnCount);
    for (size_t c = 0; c < columnCount; ++c) {
      nameWidths[c] = linesWidth(names[c]);
      if (rows > 0) averages[c] = static_cast<double>(batch.widthSums[c] / rows);
    }
    shrinkToFit(widths, nameWidths, averages, border, static_cast<size_t>(limit));
    total = tableWidth(widths, border);
  }
  std::string& text = out.text();
  if (columnCount > 0) {
    std::vector<AlignedCell> cells(columnCount);
    if (head) {
      if (options.title && !options.tuplesOnly) {
        // A title of several lines is as wide as its widest; the pad goes before the first.
        size_t titleWidth = 0;
        for (size_t start = 0; start <= options.title->size();) {
          size_t end = options.title->find('\n', start);
          if (end == std::string::npos) end = options.title->size();
          titleWidth =
              std::max(titleWidth,
                       displayWidth(std::string_view(*options.title).substr(start, end - start)));
          start = end + 1;
        }
        if (titleWidth < total) pad(text, (total - titleWidth) / 2);
        text += *options.title;
        text += '\n';
      }
      if (!options.tuplesOnly) {
        if (border == 2) horizontalRule(text, widths, border, chars.top);
        // A name of several lines: each line centred, a + after each but its last.
        size_t height = 1;
        for (const std::string& name : names)
          height =
              std::max(height, static_cast<size_t>(std::count(name.begin(), name.end(), '\n')) + 1);
        for (size_t line = 0; line < height; ++line) {
          for (size_t c = 0; c < columnCount; ++c) {
            cells[c] = AlignedCell{};
            cells[c].text = lineOf(names[c], line, &cells[c].more);
            cells[c].centred = true;
            cells[c].newline = line > 0;
          }
          alignedLine(text, cells, widths, border, true, chars);
        }
        horizontalRule(text, widths, border, chars.middle);
      }
    }
    CellStore::Reader reader(batch.store);
    std::vector<std::string_view> row(columnCount);
    std::vector<bool> numbers(columnCount);
    // Each column's printed pieces of the row: its lines, cut to the width when wrapping.
    std::vector<std::vector<AlignedCell>> pieces(columnCount);
    std::vector<std::string_view> cutPieces;
    for (size_t r = 0; r < rows; ++r) {
      if (stopWriting(table)) {
        // Ctrl-C: the rows written so far, then the frame and the footer.
        if (!end) return;
        if (border == 2) horizontalRule(text, widths, border, chars.bottom);
        footer(out, options, prior + r, true);
        out.text() += '\n';
        return;
      }
      size_t height = 1;
      for (size_t c = 0; c < columnCount; ++c) {
        bool number = false;
        row[c] = reader.next(&number);
        numbers[c] = number;
        pieces[c].clear();
        bool more = true;
        for (size_t line = 0; more; ++line) {
          AlignedCell cell;
          cell.text = lineOf(row[c], line, &more);
          cell.number = number;
          cell.newline = line > 0;
          if (!wrapping || displayWidth(cell.text) <= widths[c]) {
            cell.more = more;
            pieces[c].push_back(cell);
            continue;
          }
          cutToWidth(cell.text, widths[c], cutPieces);
          for (size_t k = 0; k < cutPieces.size(); ++k) {
            AlignedCell part = cell;
            part.text = cutPieces[k];
            part.continued = k > 0;
            part.newline = cell.newline && k == 0;
            part.cut = k + 1 < cutPieces.size();
            part.more = !part.cut && more;
            pieces[c].push_back(part);
          }
        }
        height = std::max(height, pieces[c].size());
      }
      // A value of several lines: each line in its column, a + after each but its last.
      for (size_t line = 0; line < height; ++line) {
        for (size_t c = 0; c < columnCount; ++c) {
          if (line < pieces[c].size()) {
            cells[c] = pieces[c][line];
          } else {
            cells[c] = AlignedCell{};
            cells[c].number = numbers[c];
            cells[c].beyond = true;
          }
        }
        alignedLine(text, cells, widths, border, false, chars);
      }
      out.maybeFlush();
    }
    if (end && border == 2) horizontalRule(text, widths, border, chars.bottom);
  } else if (head && !options.tuplesOnly) {
    text += "--\n";  // rows without columns: only the rule stands for the header
  }
  if (!end) return;
  extraFooters(out, options);
  footer(out, options, end->rows, end->abandoned);
  out.text() += '\n';  // psql ends every aligned table with an empty line
}
}  // namespace

void writeAligned(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  std::vector<std::string> names = displayNames(table);
  Chunked out(sink);
  forEachBatch(
      table, names, options,
      [&](const AlignedBatch& batch, bool head, size_t prior, std::optional<TableEnd> end) {
        AlignedBatch& kept = const_cast<AlignedBatch&>(batch);  // the wrapped form narrows it
        writeAlignedBatch(out, table, names, kept, options, head, prior, end);
        if (!end) out.flush();  // on its way before the next batch is fetched
      });
}

void writeExpanded(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  std::vector<std::string> names = displayNames(table);
  // psql sizes every record's rule by the widest value of the batch (the
  // whole result without FETCH_COUNT), so its values are kept until it is in.
  Chunked out(sink);
  forEachBatch(
      table, names, options,
      [&](const AlignedBatch& batch, bool head, size_t prior, std::optional<TableEnd> end) {
        expandedFromStore(out, options, table, names, batch, head, prior, end);
        if (!end) out.flush();  // on its way before the next batch is fetched
      });
}

namespace {
// The unaligned forms join records with the record separator and end with a
// line end once anything was written.
class UnalignedRecords {
 public:
  UnalignedRecords(Chunked& out, const PrintOptions& options) : out_(out), options_(options) {}
  std::string& next() {
    if (any_) out_.text() += options_.recordSeparator;
    any_ = true;
    return out_.text();
  }
  void end() {
    if (any_) out_.text() += '\n';
  }

 private:
  Chunked& out_;
  const PrintOptions& options_;
  bool any_ = false;
};
}  // namespace

void writeUnaligned(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  Chunked out(sink, table.batchRows);
  UnalignedRecords records(out, options);
  std::vector<std::string> names = unalignedNames(table, options);
  if (options.title && !options.tuplesOnly) records.next() += *options.title;
  if (!options.tuplesOnly && !names.empty()) {
    std::string& text = records.next();
    for (size_t c = 0; c < names.size(); ++c) {
      if (c > 0) text += options.fieldSeparator;
      text += names[c];
    }
  }
  const std::vector<bool> numbers = numericColumns(table);
  bool abandoned = false;
  size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        std::string& text = records.next();
        for (size_t c = 0; c < row.size(); ++c) {
          if (c > 0) text += options.fieldSeparator;
          text += unalignedValue(row[c], options, numberAt(numbers, row, c));
        }
        out.rowWritten();
      },
      &abandoned);
  // Rows an error stopped part-way end there, the last without its line end, as psql's.
  if (failedPartWay(table)) return;
  if (!options.tuplesOnly)
    for (const std::string& line : options.footers) records.next() += line;
  if (!options.tuplesOnly && (options.footer || abandoned)) {
    records.next() += rowCountFooter(rows, abandoned);
  }
  records.end();
}

void writeUnalignedExpanded(const ResultTable& table, const PrintOptions& options,
                            const TextSink& sink) {
  Chunked out(sink, table.batchRows);
  UnalignedRecords records(out, options);
  std::vector<std::string> names = unalignedNames(table, options);
  const std::vector<bool> numbers = numericColumns(table);
  bool first = true;
  forEachRow(table, [&](const std::vector<Cell>& row) {
    // The title stands apart from the first record, as the records from each other.
    if (first && options.title && !options.tuplesOnly) {
      records.next() += *options.title;
      records.next();
    }
    if (!first) records.next();  // an empty record between records
    first = false;
    for (size_t c = 0; c < names.size(); ++c) {
      std::string& text = records.next();
      text += names[c];
      text += options.fieldSeparator;
      if (c < row.size()) text += unalignedValue(row[c], options, numberAt(numbers, row, c));
    }
    out.rowWritten();
  });
  // No rows: the title alone. A describe command's footers, an empty record before them.
  if (first && options.title && !options.tuplesOnly) records.next() += *options.title;
  if (!first && !options.tuplesOnly && !options.footers.empty()) records.next();
  if (!options.tuplesOnly)
    for (const std::string& line : options.footers) records.next() += line;
  records.end();
}

namespace {
void csvField(std::string& out, std::string_view text, char separator) {
  // A plain loop: find_first_of searches the set once per byte.
  // psql quotes "\\." alone, which COPY would read as the end of the data.
  bool quote = text == "\\.";
  for (char c : text) {
    if (c == separator || c == '"' || c == '\r' || c == '\n') {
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

// Adds CSV fields to `out`: as they are for a file or a pipe, with no raw
// control for a person.
class CsvFields {
 public:
  CsvFields(Chunked& out, const PrintOptions& options)
      : out_(out),
        options_(options),
        separator_(options.csvSeparator.empty() ? ',' : options.csvSeparator[0]) {}
  void add(std::string_view field) {
    if (options_.escapeControls) {
      std::string quoted;
      csvField(quoted, field, separator_);
      out_.text() += terminalText(quoted);
    } else {
      csvField(out_.text(), field, separator_);
    }
  }
  void value(const Cell& cell, bool number) {
    if (cell.kind != Cell::Kind::Null) add(numberShown(cell, number, options_, localized_));
    else if (!options_.nullText.empty()) add(options_.nullText);
  }
  void separator() { out_.text() += separator_; }

 private:
  Chunked& out_;
  const PrintOptions& options_;
  char separator_;
  std::string localized_;
};
}  // namespace

void writeCsv(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  Chunked out(sink, table.batchRows);
  CsvFields fields(out, options);
  if (!options.tuplesOnly) {
    for (size_t c = 0; c < table.columns.size(); ++c) {
      if (c > 0) fields.separator();
      fields.add(table.columns[c].name);
    }
    if (!table.columns.empty()) out.text() += '\n';
  }
  const std::vector<bool> numbers = numericColumns(table);
  forEachRow(table, [&](const std::vector<Cell>& row) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) fields.separator();
      fields.value(row[c], numberAt(numbers, row, c));
    }
    out.text() += '\n';
    out.rowWritten();
  });
}

void writeCsvExpanded(const ResultTable& table, const PrintOptions& options, const TextSink& sink) {
  Chunked out(sink, table.batchRows);
  CsvFields fields(out, options);
  const std::vector<bool> numbers = numericColumns(table);
  forEachRow(table, [&](const std::vector<Cell>& row) {
    for (size_t c = 0; c < table.columns.size(); ++c) {
      fields.add(table.columns[c].name);
      fields.separator();
      if (c < row.size()) fields.value(row[c], numberAt(numbers, row, c));
      out.text() += '\n';
    }
    out.rowWritten();
  });
}

// The head must leave the array of rows and the object around it open, since the last line closes
// both, with or without a table.
void writeJson(const Outcome& outcome, const TextSink& sink) {
  Chunked out(sink);
  out.text() += jsonOutcomeHead(outcome);
  if (outcome.table) {
    // The comma depends on a flag rather than on the buffer, which may just have been flushed.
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
