// FETCH_COUNT: a select run by a cursor and written a batch at a time, as
// psql runs it: the cursor inside the open transaction block, else inside
// one of its own that ends with the rows (committed, or rolled back when a
// later fetch fails, whose error then follows the rows already written).
#include <cctype>
#include <charconv>

#include "shell/session.h"
#include "shell/terminal_text.h"
#include "shell/text_util.h"

namespace pgshell {

namespace {

constexpr size_t progressEvery = 4096;

// The text past blanks, comments (-- to the line end, nested /* */) and
// opening parentheses, as psql skips them before its first word.
std::string_view pastBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c) || c == '(') {
      ++i;
    } else if (text.compare(i, 2, "--") == 0) {
      const size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text.compare(i, 2, "/*") == 0) {
      int depth = 0;
      do {
        if (text.compare(i, 2, "/*") == 0) {
          ++depth;
          i += 2;
        } else if (text.compare(i, 2, "*/") == 0) {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      } while (depth > 0 && i < text.size());
    } else {
      break;
    }
  }
  return text.substr(i);
}

// psql fetches by a cursor only a text whose first word is SELECT or VALUES.
bool fetchesByCursor(std::string_view sql) {
  const std::string word = firstWordLowered(pastBlanks(sql));
  return word == "select" || word == "values";
}

// FETCH_COUNT as psql reads it: a positive number, else off.
size_t fetchCountOf(const Variables& variables) {
  auto found = variables.find("FETCH_COUNT");
  if (found == variables.end()) return 0;
  const std::string& text = found->second;
  int value = 0;
  const auto end = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end.ec != std::errc() || end.ptr != text.data() + text.size() || value <= 0) return 0;
  return static_cast<size_t>(value);
}

}  // namespace

std::optional<Outcome> Session::runByCursor(const std::string& command, const std::string& sql) {
  const size_t batch = fetchCountOf(variables_);
  // JSON keeps each command's outcome whole on its line.
  if (batch == 0 || display_.format == OutputFormat::Json || !fetchesByCursor(sql))
    return std::nullopt;
  const std::string declared = pghost::RowStream::cursorPrefix() + sql;
  std::shared_ptr<pghost::RowStream> walk =
      database_.stream(sql, pghost::StreamOptions{static_cast<int32_t>(batch), true});
  if (!walk) {
    Outcome outcome = engineOutcome(command);
    noteServerWords(outcome, declared);  // the server's position counts in the DECLARE
    noteTransactionOutcome(sql, outcome.ok);
    if (outcome.ok) outcome.status.push_back("OK");
    return outcome;
  }
  Outcome outcome = engineOutcome(command);
  outcome.tags.clear();  // DECLARE CURSOR and FETCH are the walk's own, not the user's
  ResultTable table;
  for (int32_t c = 0; c < walk->columnCount(); ++c)
    table.columns.push_back(Column{walk->columnName(c), walk->columnType(c)});
  table.batchRows = batch;

  auto source = std::make_shared<RowSource>();
  RowSource* self = source.get();  // the source owns the reader; no cycle
  const pghost::RecordSet* batchRows = nullptr;
  std::optional<CellReader> cells;
  size_t count = 0;
  const int32_t columnCount = walk->columnCount();
  ReadHooks hooks = hooks_;
  // The rows are written once the command has returned, when no sink hears
  // the notices any more: those of later fetches go to this one as they come.
  std::function<void(std::string_view)> notices = noticeSink_;
  source->next = [this, walk, hooks, self, batchRows, cells, count, columnCount, declared, command,
                  notices](std::vector<Cell>& row) mutable {
    if (hooks.interrupted && hooks.interrupted()) {
      self->abandoned = true;
      walk->close();  // the rest dropped, the walk's transaction ended
      return false;
    }
    if (!walk->next()) {
      if (walk->failed()) {
        self->failure = std::make_shared<Outcome>(engineOutcome(command));
        noteServerWords(*self->failure, declared);
        noteTransactionOutcome(declared, false);  // a transaction open is aborted now
      } else {
        variables_["ROW_COUNT"] = std::to_string(count);
      }
      return false;
    }
    // Each batch is a record set of its own: the reader follows it.
    if (walk->currentRows() != batchRows) {
      if (batchRows != nullptr && notices) {
        for (const pghost::Diagnostic& n : database_.notices())
          notices(terminalText(
              pghost::diagnosticText(n, "", display_.verbosity, display_.showContext, false)));
      }
      batchRows = walk->currentRows();
      cells.emplace(*batchRows, true);
    }
    row.resize(static_cast<size_t>(columnCount));
    for (int32_t c = 0; c < columnCount; ++c) cells->fill(row[static_cast<size_t>(c)], c);
    ++count;
    if (hooks.progress && count % progressEvery == 0) hooks.progress(count);
    return true;
  };
  table.source = std::move(source);
  // A batch is gone once written: no row of it stays for \edit to go back to.
  last_.reset();
  variables_["ERROR"] = "false";
  variables_["SQLSTATE"] = "00000";
  outcome.table = std::move(table);
  return outcome;
}

}  // namespace pgshell
