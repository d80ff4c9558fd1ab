// cursorUpdateRow and engineAddRecord: UPDATE and INSERT statements assembled
// as EncodedStrings from fixed pieces, names and escaped values.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "backend/backend_conn.h"
#include "backend/literal_meaning.h"
#include "backend/pg_result.h"
#include "backend/query.h"
#include "engine/engine_callbacks.h"
#include "engine/engine_errors.h"
#include "engine/boolean_text.h"
#include "engine/encoded_literal.h"
#include "sql/literal_escape.h"
#include "engine/sql_names.h"
#include "types/type_codes.h"
#include "binding/host_routines.h"
#include "binding/host_string.h"
#include "text/encoded_string.h"

namespace plugin {

namespace {

// A fixed piece or name as a string of its own, tagged EncAscii.
EncodedString asciiPiece(const char* text) {
  EncodedString piece;
  piece.setBytes(text, static_cast<int32_t>(std::strlen(text)));
  piece.setEncoding(EncAscii);
  return piece;
}

// A statement being assembled, with the byte count its pieces add up to. The
// string pool reports no failure: a failed append leaves the text empty and
// the next append starts afresh, which would send a statement without a value
// or without its WHERE clause. A statement shorter than its pieces lost one
// and is never sent.
class Statement {
 public:
  // `quote` opens each quoted value (ownLiteralQuote of the connection).
  explicit Statement(const char* start, const char* quote = "'")
      : text_(asciiPiece(start)), expected_(std::strlen(start)), quote_(quote) {}
  void appendCText(const char* s) {
    text_.appendCText(s);
    expected_ += s != nullptr ? std::strlen(s) : 0;
  }
  // A name as a string of its own, tagged EncAscii.
  void appendName(const char* name) {
    text_.appendString(asciiPiece(name));
    expected_ += std::strlen(name);
  }
  // The opening quote, the escaped bytes, "'".
  void appendQuoted(const char* bytes, int32_t n) {
    int64_t escaped = 0;
    for (int32_t i = 0; i < n; ++i) {
      const char* replacement = pgsql::literalEscapeFor(static_cast<unsigned char>(bytes[i]));
      escaped += replacement != nullptr ? static_cast<int64_t>(std::strlen(replacement)) : 1;
    }
    appendCText(quote_);
    text_.appendString(escapeSQLText(bytes, n));
    expected_ += escaped;
    appendCText("'");
  }
  // A column name as the result gives it, as a quoted identifier: the server
  // must not fold "Price" into price.
  void appendQuotedName(const char* name) {
    std::string quoted = "\"";
    for (const char* c = name; *c != 0; ++c) {
      if (*c == '"') quoted += '"';
      quoted += *c;
    }
    quoted += '"';
    appendCText(quoted.c_str());
  }
  bool complete() const { return text_.length() == expected_; }
  const EncodedString& text() const { return text_; }

 private:
  EncodedString text_;
  int64_t expected_;
  const char* quote_;
};

// Records the failure when a statement lost a piece; true when all are whole.
bool statementsComplete(DBDatabase* db, const char* request,
                        std::initializer_list<const Statement*> all) {
  for (const Statement* s : all) {
    if (s->complete()) continue;
    char text[128];
    std::snprintf(text, sizeof text,
                  "%s - out of memory while assembling the statement; nothing was sent\n", request);
    recordEngineError(db, errorCodeOutOfMemory, text);
    return false;
  }
  return true;
}

void sendStatement(DBDatabase* db, const Statement& statement) {
  HostString* sql = ZOLTBuildString(statement.text().text(), statement.text().length());
  engineExecute(db, sql);
  ZOLTUnlockString(sql);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with at most one decimal point among or around
// them, and an optional exponent (e or E, optional sign, digits); nothing else.
bool isPlainNumber(const char* t, int32_t n) {
  int32_t i = 0;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  int32_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (isDigit(t[i])) ++digits;
    else if (t[i] == '.' && !point) point = true;
    else break;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    int32_t exponentDigits = 0;
    for (; i < n && isDigit(t[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

bool isNumericCode(int32_t code) {
  return code == fieldTypeSmallint || code == fieldTypeInteger || code == fieldTypeFloat ||
         code == fieldTypeDouble;
}

// A row read back with zero bytes restored cannot be matched by its text.
bool heldZeroBytes(uint8_t code, const PGvalue& field) {
  bool textual = code == fieldTypeChar || code == fieldTypeText || code == fieldTypeBinary;
  return textual && field.unescapedNul != 0;
}

// Refuses an edit that names a column the result does not have, before any
// statement goes out, so that no half-formed UPDATE reaches the server.
bool changesFitResult(DBCursor* cursor, const ChangeNode* changes) {
  for (const ChangeNode* node = changes; node != nullptr; node = node->next) {
    if (node->column >= 0 && node->column < cursor->result->fieldCount) continue;
    char text[96];
    std::snprintf(text, sizeof text, "update - column %d is not a column of the result\n",
                  static_cast<int>(node->column));
    recordEngineError(cursor->database, errorCodeBadColumn, text);
    return false;
  }
  return true;
}

// Names go into the statement as they come, so the server folds them as it
// does names typed in SQL. One that is not a plain name (a quote, a blank, a
// separator, a comment marker) could end the statement early or add to it:
// refuse the whole request, before anything is sent.
bool refuseName(DBDatabase* db, const char* request, const char* what, int32_t index,
                const char* name, int32_t n) {
  if (isPlainName(name, n)) return false;
  char text[128];
  if (index < 0)
    std::snprintf(text, sizeof text, "%s - the %s is not a plain SQL name\n", request, what);
  else
    std::snprintf(text, sizeof text, "%s - the name of %s %d is not a plain SQL name\n", request,
                  what, static_cast<int>(index));
  recordEngineError(db, errorCodeUnsafeName, text);
  return true;
}

int32_t textLength(const char* text) {
  return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
}

// Type OIDs without an equality that identifies a value: json, xml, jsonpath,
// the snapshot types and the geometric types (point and polygon have no "=";
// the others compare lengths or areas), and their arrays. A condition on such a
// column fails ("operator does not exist") or matches other rows.
bool comparableByEquality(int32_t oid) {
  switch (oid) {
    case 114:
    case 199:  // json, json[]
    case 142:
    case 143:  // xml, xml[]
    case 600:
    case 1017:  // point
    case 601:
    case 1018:  // lseg
    case 602:
    case 1019:  // path
    case 603:
    case 1020:  // box
    case 604:
    case 1027:  // polygon
    case 628:
    case 629:  // line
    case 718:
    case 719:  // circle
    case 2970:
    case 2949:  // txid_snapshot
    case 3642:
    case 3644:  // gtsvector
    case 4072:
    case 4073:  // jsonpath
    case 5038:
    case 5039:  // pg_snapshot
      return false;
    default:
      return true;
  }
}

// Whether a column of the current row becomes a condition of the WHERE clause.
bool identifiesRow(const PGfieldDesc& desc, const PGvalue& field) {
  if (desc.typeCode == fieldTypeBoolean || field.value[0] == 0) return false;
  if (heldZeroBytes(desc.typeCode, field)) return false;
  return comparableByEquality(desc.oid);
}

// The table an UPDATE of the cursor's row writes: none when the select was
// not a plain select of one table (a join, a subquery), whose rows no single
// UPDATE can stand for. Column names go in quoted and need no check.
bool updateTableIsKnown(DBCursor* cursor) {
  if (cursor->tableName == nullptr || cursor->tableName[0] == 0) {
    recordEngineError(cursor->database, errorCodeNotEditable,
                      "update - the result is not the rows of one table (only a plain select "
                      "... from one table can be edited); nothing was sent\n");
    return false;
  }
  return !refuseName(cursor->database, "update", "table name", -1, cursor->tableName,
                     textLength(cursor->tableName));
}

// Every boolean edit is one the server would read the same way; anything else
// is refused before anything is sent.
bool booleansAreReadable(DBCursor* cursor, const ChangeNode* changes) {
  for (const ChangeNode* node = changes; node != nullptr; node = node->next) {
    if (node->value == nullptr) continue;
    if (cursor->result->fields[node->column].typeCode != fieldTypeBoolean) continue;
    bool value = false;
    if (readBooleanText(stringText(node->value), stringLength(node->value), value)) continue;
    char text[160];
    std::snprintf(text, sizeof text,
                  "update - the value for column %d is not a boolean (true/false, t/f, yes/no, "
                  "on/off, 1/0); nothing was sent\n",
                  static_cast<int>(node->column));
    recordEngineError(cursor->database, errorCodeBadValue, text);
    return false;
  }
  return true;
}

bool insertNamesArePlain(DBDatabase* db, HostString* table, const FieldNode* fields) {
  if (refuseName(db, "insert", "table name", -1, stringText(table), stringLength(table)))
    return false;
  int32_t index = 0;
  for (const FieldNode* node = fields; node != nullptr; node = node->next, ++index)
    if (refuseName(db, "insert", "field", index, stringText(node->name), stringLength(node->name)))
      return false;
  return true;
}

// The savepoint that lets an UPDATE be undone alone, whatever else the open
// transaction holds.
const char editSavepoint[] = "pgplugin_edit_row";

[[nodiscard]] bool succeeded(const DBDatabase* db) {
  return db->errorCode == 0 || db->errorCode == noticeCode;
}

// Runs one statement of the plugin's own; true when the server took it.
bool runOwn(DBDatabase* db, const std::string& sql) {
  if (refuseWithoutConnection(db)) return false;
  freePGresult(PQexec(db, db->conn, sql.c_str()));
  return succeeded(db);
}

// The row count of an UPDATE's completion tag ("UPDATE 61"), or -1 when the
// tag tells none.
int64_t updatedRows(const PGresult* result) {
  const char* tag = result->commandStatus;
  if (std::strncmp(tag, "UPDATE ", 7) != 0) return -1;
  char* end = nullptr;
  long long n = std::strtoll(tag + 7, &end, 10);
  return end != tag + 7 && *end == 0 && n >= 0 ? n : -1;
}

// Sends the UPDATE inside a savepoint and keeps it only when it changed
// exactly one row. Anything else (no row, several rows, a server error) is
// undone back to the savepoint, so the transaction stays open and usable with
// all it held before. One row, or a failure of its own (a server error, a
// result that could not be kept): the UPDATE's code and text stay; no row or
// several: errorCodeEditRowCount with the count. True only when the UPDATE
// changed its one row and its savepoint was released.
bool updateOneRow(DBDatabase* db, const Statement& statement, bool ownTransaction) {
  const std::string savepoint = std::string("savepoint ") + editSavepoint;
  if (!runOwn(db, savepoint)) return false;  // nothing to undo to: the UPDATE is not sent

  const std::string sql(statement.text().text(), static_cast<size_t>(statement.text().length()));
  PGresult* result = refuseWithoutConnection(db) ? nullptr : PQexec(db, db->conn, sql.c_str());
  const int32_t code = db->errorCode;
  const std::string text = db->conn != nullptr ? std::string(db->conn->message) : std::string();
  const int64_t rows = result != nullptr ? updatedRows(result) : -1;
  freePGresult(result);
  if (result == nullptr && (db->conn == nullptr || db->conn->closed)) return false;  // link broke

  const bool keep = result != nullptr && rows == 1;
  bool undone = true;
  if (!keep) undone = runOwn(db, std::string("rollback to savepoint ") + editSavepoint);
  const bool released = undone && runOwn(db, std::string("release savepoint ") + editSavepoint);
  if (keep && !released) {
    // The transaction that held the change is gone with the link, or broken.
    if (db->conn == nullptr || db->conn->closed) {
      recordEngineError(db, errorCodeBackendClosed,
                        "update - the connection was lost before the edit's savepoint was "
                        "released; the transaction and the change are gone\n");
    }
    return false;
  }

  if (result != nullptr && !keep) {
    char message[192];
    const std::string count = rows < 0 ? std::string("an unknown number of") : std::to_string(rows);
    std::snprintf(
        message, sizeof message,
        undone ? "update - %s rows matched the row's values, not one; the UPDATE was undone "
                 "and nothing changed\n"
        : ownTransaction
            ? "update - %s rows matched the row's values, not one, and undoing the UPDATE "
              "failed: the edit's transaction was rolled back\n"
            : "update - %s rows matched the row's values, not one, and undoing the UPDATE "
              "failed: the transaction holds the change until ROLLBACK\n",
        count.c_str());
    recordEngineError(db, errorCodeEditRowCount, message);
    return false;
  }
  // The UPDATE's own outcome, as if it had been the last statement.
  recordEngineError(db, code, text.c_str());
  return keep;
}

// A failed edit leaves the transaction as it found it: one its "begin" opened
// is rolled back, and the edit's own code and text stay.
void closeEditTransaction(DBDatabase* db) {
  const int32_t code = db->errorCode;
  const std::string text = db->conn != nullptr ? std::string(db->conn->message) : std::string();
  if (db->conn == nullptr || db->conn->closed) return;
  runOwn(db, "rollback");
  if (db->conn != nullptr && !db->conn->closed) recordEngineError(db, code, text.c_str());
}

}  // namespace

void ZOLT_CALL cursorUpdateRow(DBCursor* cursor, ChangeNode* changes) {
  const PGresult* result = cursor->result;
  if (cursor->currentRow < 0 || cursor->currentRow >= result->rowCount) return;
  if (!changesFitResult(cursor, changes)) return;
  if (!updateTableIsKnown(cursor) || !booleansAreReadable(cursor, changes)) return;

  Statement statement("UPDATE ", ownLiteralQuote(cursor->database->conn));
  if (cursor->tableName != nullptr) statement.appendName(cursor->tableName);
  statement.appendCText(" SET ");
  for (const ChangeNode* node = changes; node != nullptr; node = node->next) {
    const PGfieldDesc& field = result->fields[node->column];
    statement.appendQuotedName(field.name);
    statement.appendCText(" = ");
    bool truth = false;
    if (node->value == nullptr) {
      statement.appendCText("NULL");
    } else if (field.typeCode == fieldTypeBoolean &&
               readBooleanText(stringText(node->value), stringLength(node->value), truth)) {
      statement.appendCText(truth ? "true" : "false");
    } else {
      statement.appendQuoted(stringText(node->value), stringLength(node->value));
    }
    if (node->next != nullptr) statement.appendCText(", ");
  }

  // The row as read identifies it: every column whose value can be matched.
  statement.appendCText(" WHERE ");
  const PGvalue* row = result->rows[cursor->currentRow];
  bool first = true;
  for (int32_t column = 0; column < result->fieldCount; ++column) {
    const PGvalue& field = row[column];
    if (!identifiesRow(result->fields[column], field)) continue;
    if (!first) statement.appendCText(" and ");
    first = false;
    statement.appendQuotedName(result->fields[column].name);
    statement.appendCText(" = ");
    statement.appendQuoted(field.value, field.length);
  }

  Statement begin("begin transaction");
  if (!statementsComplete(cursor->database, "update", {&begin, &statement})) return;
  DBDatabase* db = cursor->database;
  sendStatement(db, begin);
  if (!succeeded(db)) return;  // "begin" failed: nothing more is sent
  // A notice ("there is already a transaction in progress") says it was open.
  const bool opened = db->errorCode == 0;
  if (!updateOneRow(db, statement, opened) && opened) closeEditTransaction(db);
}

void ZOLT_CALL engineAddRecord(DBDatabase* db, HostString* table, FieldNode* fields) {
  if (fields == nullptr) return;
  if (!insertNamesArePlain(db, table, fields)) return;
  Statement statement("insert into ", ownLiteralQuote(db->conn));
  statement.appendCText(stringText(table));
  statement.appendCText(" (");
  for (const FieldNode* node = fields; node != nullptr; node = node->next) {
    statement.appendCText(stringText(node->name));
    if (node->next != nullptr) statement.appendCText(",");
  }
  statement.appendCText(") values (");
  for (const FieldNode* node = fields; node != nullptr; node = node->next) {
    const char* text = stringText(node->value);
    const int32_t n = stringLength(node->value);
    if (isNumericCode(node->typeCode) && isPlainNumber(text, n)) statement.appendCText(text);
    else statement.appendQuoted(text, n);
    if (node->next != nullptr) statement.appendCText(",");
  }
  statement.appendCText(")");
  if (!statementsComplete(db, "insert", {&statement})) return;
  sendStatement(db, statement);
}

}  // namespace plugin
