// What the describe commands share: a catalog query read whole into cells,
// the server's version, and the outcomes they leave (a framed table, psql's
// "Did not find ..." on standard error).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "shell/describe_request.h"
#include "shell/outcome.h"

namespace pgshell {

// Rows of a catalog query, each value as the server wrote it.
struct CatalogRows {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  size_t size() const { return rows.size(); }
  // The value's text, "" for NULL.
  const std::string& text(size_t row, size_t column) const { return rows[row][column].text; }
  bool isNull(size_t row, size_t column) const {
    return rows[row][column].kind == Cell::Kind::Null;
  }
  // A boolean, as a boolean column ("t") or its text ("true") gives it.
  bool isTrue(size_t row, size_t column) const {
    const std::string& value = text(row, column);
    return value == "t" || value == "true";
  }
};

class Catalog {
 public:
  // `failure` answers the outcome of the request that just failed (the
  // engine's code and the server's words).
  Catalog(pghost::Database& database, std::function<Outcome()> failure);

  // The rows of `sql`, or none when it failed (failure() then says why).
  [[nodiscard]] std::optional<CatalogRows> query(const std::string& sql);
  Outcome failure() const { return failure_(); }
  // server_version_num (150004); 0 when it could not be read.
  int serverVersion();
  const std::string& databaseName();

 private:
  pghost::Database& database_;
  std::function<Outcome()> failure_;
  std::optional<int> version_;
  std::optional<std::string> databaseName_;
};

// A table for the terminal with psql's heading over it.
Outcome framedOutcome(const std::string& command, CatalogRows rows, std::string title,
                      bool countFooter = true);
// psql's word that nothing matched, on standard error; `failed` also fails
// the command (\d NAME does; the lists only say so).
Outcome notFound(const std::string& command, const std::string& text, bool failed);
// A describe command's own refusal (a pattern it cannot read), psql's words.
Outcome describeError(const std::string& command, const std::string& text);

// A name as psql writes it in its headings and footers: quoted where it is
// no plain lower-case identifier.
std::string quotedIdentifier(const std::string& name);

}  // namespace pgshell
