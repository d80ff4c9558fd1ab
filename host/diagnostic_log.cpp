// Diagnostic records: the field bodies the plugin hands over, read into Diagnostic.
#include "host/diagnostic_log.h"

#include <cstdlib>
#include <cstring>

#include "host/routines.h"
#include "host/runtime_state.h"
#include "host/database_object.h"
#include "host/plugin_abi.h"
#include "protocol/wire_codes.h"

namespace pghost {
namespace detail {

namespace {

// Turns the raw records the plugin reports during a request into structured diagnostics, and reads
// row counts out of completion tags. socketReportDiagnostic passes a record to the log of the
// database now calling; add() sorts it by kind, parsing errors and notices with parseDiagnostic
// and keeping tags as text. Positions are mapped to the program's own text before a notice reaches
// the callback.
struct TextField {
  char code;
  std::string Diagnostic::*member;
};
// Only text fields belong here; the two position fields become integers and are handled in
// parseDiagnostic before this table is searched.
constexpr TextField textFields[] = {
    {pgwire::fieldSeverity, &Diagnostic::severity},
    {pgwire::fieldSeverityNonLocalized, &Diagnostic::severityNonLocalized},
    {pgwire::fieldSqlState, &Diagnostic::sqlstate},
    {pgwire::fieldMessage, &Diagnostic::message},
    {pgwire::fieldDetail, &Diagnostic::detail},
    {pgwire::fieldHint, &Diagnostic::hint},
    {pgwire::fieldInternalQuery, &Diagnostic::internalQuery},
    {pgwire::fieldContext, &Diagnostic::context},
    {pgwire::fieldSchemaName, &Diagnostic::schemaName},
    {pgwire::fieldTableName, &Diagnostic::tableName},
    {pgwire::fieldColumnName, &Diagnostic::columnName},
    {pgwire::fieldDataTypeName, &Diagnostic::dataTypeName},
    {pgwire::fieldConstraintName, &Diagnostic::constraintName},
    {pgwire::fieldSourceFile, &Diagnostic::sourceFile},
    {pgwire::fieldSourceLine, &Diagnostic::sourceLine},
    {pgwire::fieldSourceFunction, &Diagnostic::sourceFunction},
};

// Text without a leading number gives 0 from strtol, and zero or negative values also end as 0,
// which means no position.
int32_t positionValue(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  return value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

}  // namespace

Diagnostic parseDiagnostic(const char* bytes, int32_t length) {
  Diagnostic d;
  const char* at = bytes;
  // Null bytes or a length of zero or less make the range empty, so the result is a Diagnostic
  // with no fields set.
  const char* end = bytes + (bytes != nullptr && length > 0 ? length : 0);
  // Each field is a code byte and a zero-terminated value, and a zero in place of a code ends the
  // body. "SERROR\0C23505\0\0" gives severity ERROR, then sqlstate 23505, then stops.
  while (at < end && *at != 0) {
    char code = *at++;
    const char* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    if (zero == nullptr) break;
    std::string value(at, static_cast<size_t>(zero - at));
    at = zero + 1;
    if (code == pgwire::fieldPosition) {
      d.position = positionValue(value);
      continue;
    }
    if (code == pgwire::fieldInternalPosition) {
      d.internalPosition = positionValue(value);
      continue;
    }
    for (const TextField& f : textFields) {
      if (f.code == code) {
        // Moving the value out is fine because the search ends here; a repeated code overwrites
        // the earlier value.
        d.*f.member = std::move(value);
        break;
      }
    }
  }
  return d;
}

void DiagnosticLog::clear() {
  notices.clear();
  error.reset();
  tags.clear();
  outcomeUnknown = false;
}

void DiagnosticLog::add(int32_t kind, const char* bytes, int32_t length) {
  // Tested before the check on bytes, because this record counts even when it carries none.
  if (kind == abi::diagnosticOutcomeUnknown) {
    outcomeUnknown = true;
    return;
  }
  if (bytes == nullptr || length <= 0) return;
  switch (kind) {
    case pgwire::msgCommandComplete:
      // strnlen stops at the first zero byte or at the length, so the tag need not be terminated.
      tags.emplace_back(bytes, strnlen(bytes, static_cast<size_t>(length)));
      return;
    case pgwire::msgErrorResponse:
      error = parseDiagnostic(bytes, length);
      // The map is also called with 0, so it must accept a missing position. internalPosition is
      // left alone because it counts within internalQuery.
      if (positionMap) error->position = positionMap(error->position);
      return;
    case pgwire::msgNoticeResponse:
      notices.push_back(parseDiagnostic(bytes, length));
      if (positionMap) notices.back().position = positionMap(notices.back().position);
      if (noticeCallback) {
        // A program's callback must not unwind through the plugin.
        try {
          // The callback gets a reference into the notices vector, valid only until that vector
          // grows or is cleared.
          noticeCallback(notices.back());
        } catch (...) {
        }
      }
      return;
    default:
      return;
  }
}

}  // namespace detail

std::optional<int64_t> affectedRowsOf(std::string_view tag) {
  static constexpr const char* counted[] = {"INSERT", "UPDATE", "DELETE", "MERGE",
                                            "SELECT", "MOVE",   "FETCH",  "COPY"};
  size_t space = tag.find(' ');
  // A tag of one word carries no count. "INSERT 0 2" gives the word INSERT and the count 2, while
  // "CREATE TABLE" fails the word test below.
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view word = tag.substr(0, space);
  bool known = false;
  for (const char* c : counted) known = known || word == c;
  if (!known) return std::nullopt;
  // The count is the last word (INSERT's first number is the oid).
  std::string_view count = tag.substr(tag.rfind(' ') + 1);
  // Eighteen digits always fit in int64_t, so the sum below cannot overflow.
  if (count.empty() || count.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : count) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

namespace routines {

// The plugin's records of the request now running: they belong to the
// database the request runs for (one at a time).
void PGHOST_CALL socketReportDiagnostic(Object /*socket*/, int32_t kind, const char* bytes,
                                        int32_t length) {
  DatabaseObject* db = runtimeState().callingDatabase;
  // A record that arrives while no database is calling is dropped.
  if (db != nullptr) db->diagnostics.add(kind, bytes, length);
}

}  // namespace routines
}  // namespace pghost
