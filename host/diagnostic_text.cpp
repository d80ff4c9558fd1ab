// A diagnostic's text in each verbosity, laid out line by line as libpq does.
#include <string>

#include "host/pghost.h"
#include "sql/error_position.h"

namespace pghost {

namespace {

// Builds the printable text of a diagnostic: a headline, then optional labelled lines that this
// helper leaves out when their value is empty. The verbosity decides where diagnosticText returns,
// with the sqlstate form first, terse after the headline and verbose last. A position becomes
// either a display of the query or a short suffix on the headline.
void addLine(std::string& out, const char* label, const std::string& value) {
  if (value.empty()) return;
  out += label;
  out += value;
  out += '\n';
}

}  // namespace

std::string diagnosticText(const Diagnostic& d, std::string_view query, Verbosity verbosity,
                           ShowContext context, bool isError) {
  std::string out;
  if (!d.severity.empty()) out += d.severity + ":  ";
  // Without a SQLSTATE (a text of the plugin's), terse is the nearest form.
  if (verbosity == Verbosity::Sqlstate) {
    // For example "ERROR:  23505" and a line feed, with no message.
    if (!d.sqlstate.empty()) return out + d.sqlstate + "\n";
    verbosity = Verbosity::Terse;
  }
  const bool terse = verbosity == Verbosity::Terse;
  if (verbosity == Verbosity::Verbose && !d.sqlstate.empty()) out += d.sqlstate + ": ";
  out += d.message;
  std::string_view shownQuery;
  int32_t position = 0;
  // The statement's own position wins; the internal one is used only when that is absent.
  if (d.position > 0) {
    if (!terse && !query.empty()) {
      shownQuery = query;
      position = d.position;
    } else {
      out += " at character " + std::to_string(d.position);
    }
  } else if (d.internalPosition > 0) {
    if (!terse && !d.internalQuery.empty()) {
      shownQuery = d.internalQuery;
      position = d.internalPosition;
    } else {
      out += " at character " + std::to_string(d.internalPosition);
    }
  }
  out += '\n';
  if (terse) return out;
  // Still 0 when the position already went into the headline, so it is not shown twice.
  if (position > 0) out += pgsql::errorPositionDisplay(shownQuery, position);
  addLine(out, "DETAIL:  ", d.detail);
  addLine(out, "HINT:  ", d.hint);
  addLine(out, "QUERY:  ", d.internalQuery);
  if (context == ShowContext::Always || (context == ShowContext::Errors && isError))
    addLine(out, "CONTEXT:  ", d.context);
  if (verbosity != Verbosity::Verbose) return out;
  addLine(out, "SCHEMA NAME:  ", d.schemaName);
  addLine(out, "TABLE NAME:  ", d.tableName);
  addLine(out, "COLUMN NAME:  ", d.columnName);
  addLine(out, "DATATYPE NAME:  ", d.dataTypeName);
  addLine(out, "CONSTRAINT NAME:  ", d.constraintName);
  if (!d.sourceFunction.empty() || !d.sourceFile.empty() || !d.sourceLine.empty()) {
    out += "LOCATION:  ";
    if (!d.sourceFunction.empty()) out += d.sourceFunction + ", ";
    if (!d.sourceFile.empty() && !d.sourceLine.empty()) out += d.sourceFile + ":" + d.sourceLine;
    out += '\n';
  }
  return out;
}

}  // namespace pghost
