// The diagnostic fields of a libpq result, for a client that asked for them.
#include "gateway/diagnostic_fields.h"

#include <cstdlib>

#include "protocol/wire_codes.h"

namespace pggate {

namespace {

// Every field code libpq keeps (PG_DIAG_*), in the server's order.
constexpr char fieldCodes[] = {
    pgwire::fieldSeverity,       pgwire::fieldSeverityNonLocalized,
    pgwire::fieldSqlState,       pgwire::fieldMessage,
    pgwire::fieldDetail,         pgwire::fieldHint,
    pgwire::fieldPosition,       pgwire::fieldInternalPosition,
    pgwire::fieldInternalQuery,  pgwire::fieldContext,
    pgwire::fieldSchemaName,     pgwire::fieldTableName,
    pgwire::fieldColumnName,     pgwire::fieldDataTypeName,
    pgwire::fieldConstraintName, pgwire::fieldSourceFile,
    pgwire::fieldSourceLine,     pgwire::fieldSourceFunction,
};

void add(std::string& body, char code, const std::string& value) {
  body.push_back(code);
  body.append(value);
  body.push_back('\0');
}

}  // namespace

std::string diagnosticBody(const PGresult* result, const SentText& sent) {
  std::string body;
  for (char code : fieldCodes) {
    const char* value = PQresultErrorField(result, code);
    if (value == nullptr) continue;
    std::string text = value;
    if (code == pgwire::fieldPosition && sent.sent != nullptr && sent.edits != nullptr) {
      const long position = std::strtol(value, nullptr, 10);
      text = std::to_string(pgsql::positionBeforeRewrite(*sent.sent, *sent.edits, position));
    }
    add(body, code, text);
  }
  if (body.empty()) {
    // libpq's own failure (a lost connection): its text is all there is.
    std::string message = PQresultErrorMessage(result);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    add(body, pgwire::fieldSeverity, "ERROR");
    add(body, pgwire::fieldMessage, message);
  }
  body.push_back('\0');
  return body;
}

}  // namespace pggate
