// The plain records a command leaves behind: cells, a result table and the
// outcome that the printers turn into text, CSV or JSON.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"

namespace pgshell {

// One value as pgshell shows it. `text` holds decimal digits for Number,
// "true"/"false" for Boolean, the bytes for Text (dates and times arrive here
// in their ISO text), and nothing for Null.
struct Cell {
  enum class Kind { Null, Number, Boolean, Text };
  Kind kind = Kind::Null;
  std::string text;

  static Cell null() { return Cell{}; }
  static Cell number(std::string digits) { return Cell{Kind::Number, std::move(digits)}; }
  // Shown as psql shows a boolean: t or f (JSON writes true or false).
  static Cell boolean(bool value) { return Cell{Kind::Boolean, value ? "t" : "f"}; }
  static Cell textValue(std::string bytes) { return Cell{Kind::Text, std::move(bytes)}; }
};
bool operator==(const Cell& a, const Cell& b);
inline bool operator!=(const Cell& a, const Cell& b) { return !(a == b); }

struct Column {
  std::string name;
  std::optional<int32_t> type;  // the cursor's column-type answer, none when it has none
};

// Rows read from a cursor one at a time as they are written, so that no copy
// of them is kept: `next` fills the row and answers false at the end (or
// when an interrupt stopped the reading, which sets `abandoned`).
struct Outcome;
struct RowSource {
  std::function<bool(std::vector<Cell>& row)> next;
  bool abandoned = false;
  // Asked by the writers that keep rows before each row they write: true
  // (Ctrl-C) stops the writing there, as an abandoned display.
  std::function<bool()> interrupted;
  // The rows stopped on an error after some were written (a fetch of a
  // later batch failed): what the command then reports, after the rows.
  std::shared_ptr<Outcome> failure;
};

struct ResultTable {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  bool abandoned = false;  // the display was cut short by an interrupt
  // Rows after `rows` still to come; read once, by the writer.
  std::shared_ptr<RowSource> source = nullptr;
  // Rows come in batches of this many (FETCH_COUNT), each written as it is
  // complete and the aligned forms sized per batch, as psql does; 0: whole.
  size_t batchRows = 0;
};

// True when the rows of the table stopped on an error part-way.
inline bool failedPartWay(const ResultTable& table) {
  return table.source && table.source->failure;
}
inline bool failedPartWay(const std::optional<ResultTable>& table) {
  return table && failedPartWay(*table);
}

// What the describe commands add around a table's rows, as psql lays them out:
// a heading over it, lines under it, and whether "(N rows)" follows.
struct TableFrame {
  std::string title;
  std::vector<std::string> footers;
  bool countFooter = true;
  bool expandable = true;  // false: aligned even under \x (a table's own description)
};

// Error code pgshell itself uses for a command it refused before the engine
// saw it (bad arguments, no last result); the runtime answers -1 alike.
constexpr int32_t shellErrorCode = -1;
// Engine codes with a meaning for the shell.
constexpr int32_t noticeCode = pghost::errorCodeNotice;
constexpr int32_t connectFailedCode = 1;

struct Outcome {
  std::string command;
  bool ok = true;
  int32_t errorCode = 0;
  std::optional<std::string> errorMessage;  // none when the engine had no text
  std::optional<ResultTable> table;
  std::optional<TableFrame> frame;  // the table's heading and footers, when it has them
  // What the server said, where the host got its fields: every notice in
  // the order it came, the error's fields, each statement's completion tag
  // (which a person sees in place of "OK"), and the text an error's or
  // notice's position counts in (kept only when one has a position).
  std::vector<pghost::Diagnostic> notices;
  bool noticesShown = false;  // they were written as they arrived
  std::optional<pghost::Diagnostic> serverError;
  std::vector<std::string> tags;
  std::string positionText;
  // Text for standard error as it stands (\errverbose, \warn), and for
  // standard output (\echo), shown even under -q.
  std::string shownText;
  std::string echoedText;
  // echoedText goes where results go (\qecho, a describe command's tables),
  // not to standard output, when \o sends them elsewhere.
  bool echoedToResults = false;
  // A refusal worded as psql words its own ("\\pset: unknown option: x"):
  // written as it stands, after "FILE:LINE: error: " in a file, with no code.
  std::optional<std::string> clientError;
  bool invalidCommand = false;   // no such meta-command: at the terminal psql's hint follows
  bool reconnectFailed = false;  // \c made no connection (clientError says why)
  bool shownAsMessage = false;   // shownText is such a message too (\\errverbose)
  // The describe commands' complaints as psql words them, for standard error
  // after shownText; in a script each gets the place and its level
  // ("FILE:LINE: error: "), as psql's do.
  struct LogLine {
    const char* level;  // "error", "warning"
    std::string text;   // without a line end
  };
  std::vector<LogLine> logLines;
  // Lines for a person ("OK", the open-transaction reminder); never in JSON.
  std::vector<std::string> status;
  bool quit = false;  // \q
  // What the runner does after the command: run a file (\i), send output
  // to a file or back to standard output when empty (\o).
  std::optional<std::string> includeFile;
  bool includeRelative = false;  // \\ir: a relative FILE is beside the file being run
  std::optional<std::string> outputFile;
};

}  // namespace pgshell
