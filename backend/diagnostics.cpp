// Diagnostic records for the host: the field bodies as the host reads them.
#include "backend/diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/message_io.h"
#include "binding/host_routines.h"
#include "protocol/wire_codes.h"
#include "sql/literal_rewrite.h"

namespace plugin {

namespace {

// Builds field records for the host and passes them on through hand. In a record each field is a
// code byte, its value and a zero byte, and one more zero byte ends the list. The report functions
// return early when the host lacks the routine, but readDiagnosticFields still reads its message
// from the connection. It also sets fieldsAhead, which the next reportOldText clears instead of
// handing on its text.
const char routineName[] = "socketReportDiagnostic";

void hand(BackendConn* conn, int32_t kind, const std::string& bytes) {
  socketReportDiagnostic(conn->socket, kind, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void addField(std::string& body, char code, std::string_view value) {
  body.push_back(code);
  body.append(value.data(), value.size());
  body.push_back(0);
}

// The position of the original text for a position in the text sent.
std::string originalPosition(const char* value, const char* original, std::string_view sent) {
  long position = std::strtol(value, nullptr, 10);
  pgsql::RewriteEdits edits;
  std::string again;
  // Runs the rewrite a second time only to collect its edits, which the caller does not pass in.
  pgsql::appendRewrittenLiterals(original, again, &edits);
  // Only a text the rewrite made is mapped; one sent as written counts alike.
  if (again != sent) return value;
  return std::to_string(pgsql::positionBeforeRewrite(sent, edits, position));
}

}  // namespace

bool diagnosticsWanted() { return hostOffers(routineName); }

void reportFields(BackendConn* conn, int32_t kind, const char* body, int32_t length,
                  const char* original, std::string_view sent) {
  if (!diagnosticsWanted()) return;
  // The body again, whole fields only, with its closing zero byte.
  std::string fields;
  const char* at = body;
  const char* end = body + (length > 0 ? length : 0);
  while (at < end && *at != 0) {
    char code = *at++;
    const char* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    // A value without its zero byte inside the body is left out; the fields before it are still
    // handed on, closed as usual.
    if (zero == nullptr) break;
    std::string_view value(at, static_cast<size_t>(zero - at));
    if (code == pgwire::fieldPosition && original != nullptr)
      addField(fields, code, originalPosition(at, original, sent));
    else addField(fields, code, value);
    at = zero + 1;
  }
  fields.push_back(0);
  hand(conn, kind, fields);
}

void reportTag(BackendConn* conn, const char* tag) {
  if (!diagnosticsWanted()) return;
  // The added 1 takes in the tag's own zero byte, so the host receives it too.
  hand(conn, diagnosticCompletion, std::string(tag, std::strlen(tag) + 1));
}

void reportOutcomeUnknown(BackendConn* conn) {
  if (!diagnosticsWanted()) return;
  hand(conn, diagnosticOutcomeUnknown, std::string());
}

void reportText(BackendConn* conn, int32_t kind, const char* text) {
  if (!diagnosticsWanted()) return;
  std::string_view t(text);
  std::string fields;
  size_t colon = t.find(":  ");
  bool worded = colon != std::string_view::npos && colon > 0;
  // Only capitals A to Z before the first separator count as a severity: "ERROR:  x" gives
  // severity ERROR and message x, while "Note:  x" stays whole as the message and takes its
  // severity from kind.
  for (size_t i = 0; worded && i < colon; ++i) worded = t[i] >= 'A' && t[i] <= 'Z';
  if (worded) {
    addField(fields, pgwire::fieldSeverity, t.substr(0, colon));
    t.remove_prefix(colon + 3);
  } else {
    addField(fields, pgwire::fieldSeverity, kind == diagnosticError ? "ERROR" : "NOTICE");
  }
  if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  addField(fields, pgwire::fieldMessage, t);
  fields.push_back(0);
  hand(conn, kind, fields);
}

bool readDiagnosticFields(BackendConn* conn) {
  int kind = readByte(conn);
  if (kind == -1) return false;
  std::string fields;
  for (;;) {
    int code = readByte(conn);
    if (code == -1) return false;
    fields.push_back(static_cast<char>(code));
    if (code == 0) break;
    if (readWholeString(fields, conn) != 0) return false;
    fields.push_back(0);
  }
  conn->fieldsAhead = 1;
  // Checked only here, after the whole message was read, so the next read starts at the following
  // message whether or not the host wants the record.
  if (diagnosticsWanted()) hand(conn, kind, fields);
  return true;
}

void reportOldText(BackendConn* conn, int32_t kind, const char* text) {
  if (conn->fieldsAhead) {
    conn->fieldsAhead = 0;
    return;
  }
  reportText(conn, kind, text);
}

}  // namespace plugin
