// Catalog queries read whole: a describe command shapes its rows before any is shown.
#include "shell/describe_catalog.h"

#include <cstdlib>

#include "shell/value_cells.h"

namespace pgshell {

// Keeps a reference to the database, which must outlive the catalog. A describe command runs its
// SQL through query(), returns failure() when that gives none, and otherwise hands the rows to
// framedOutcome. The version and the database name are asked for at first use and then kept.
Catalog::Catalog(pghost::Database& database, std::function<Outcome()> failure)
    : database_(database), failure_(std::move(failure)) {}

std::optional<CatalogRows> Catalog::query(const std::string& sql) {
  std::unique_ptr<pghost::RecordSet> records = database_.select(sql);
  if (!records) return std::nullopt;
  CatalogRows rows;
  const int32_t count = records->columnCount();
  for (int32_t c = 0; c < count; ++c)
    rows.columns.push_back(Column{records->columnName(c), records->columnType(c)});
  const CellReader cells(*records, true);
  while (records->next()) {
    std::vector<Cell> row(static_cast<size_t>(count));
    for (int32_t c = 0; c < count; ++c) cells.fill(row[static_cast<size_t>(c)], c);
    rows.rows.push_back(std::move(row));
  }
  // The loop also ends when a fetch fails midway, so the error code is looked at after it and the
  // rows read so far are dropped. A notice is no failure.
  if (database_.errorCode() != 0 && database_.errorCode() != noticeCode) return std::nullopt;
  return rows;
}

int Catalog::serverVersion() {
  // A failed read is kept as 0 and not tried again; tests such as version >= 120000 then take the
  // branch for older servers.
  if (!version_) {
    std::optional<CatalogRows> rows =
        query("SELECT pg_catalog.current_setting('server_version_num')");
    version_ = rows && rows->size() == 1 ? std::atoi(rows->text(0, 0).c_str()) : 0;
  }
  return *version_;
}

const std::string& Catalog::databaseName() {
  // Asked once, and "" is kept when that fails. The returned reference points into the catalog, so
  // it must not outlive it.
  if (!databaseName_) {
    std::optional<CatalogRows> rows = query("SELECT pg_catalog.current_database()");
    databaseName_ = rows && rows->size() == 1 ? rows->text(0, 0) : std::string();
  }
  return *databaseName_;
}

Outcome framedOutcome(const std::string& command, CatalogRows rows, std::string title,
                      bool countFooter) {
  Outcome outcome;
  outcome.command = command;
  ResultTable table;
  table.columns = std::move(rows.columns);
  table.rows = std::move(rows.rows);
  outcome.table = std::move(table);
  TableFrame frame;
  frame.title = std::move(title);
  frame.countFooter = countFooter;
  outcome.frame = std::move(frame);
  return outcome;
}

Outcome notFound(const std::string& command, const std::string& text, bool failed) {
  Outcome outcome;
  outcome.command = command;
  // The text goes out as an error line either way; `failed` decides only whether the command
  // itself counts as failed and carries an error code.
  outcome.ok = !failed;
  if (failed) outcome.errorCode = shellErrorCode;
  outcome.logLines.push_back({"error", text});
  return outcome;
}

Outcome describeError(const std::string& command, const std::string& text) {
  return notFound(command, text, true);
}

std::string quotedIdentifier(const std::string& name) {
  // Plain means a first letter a-z or '_' and then a-z, 0-9 or '_'. Anything else is quoted with
  // inner quotes doubled: My"T becomes "My""T", and an empty name becomes "". Keywords are not
  // looked up, so select comes back bare.
  bool plain = !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_');
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) plain = false;
  }
  if (plain) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace pgshell
