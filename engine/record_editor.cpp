// cursorUpdateRow and engineAddRecord: UPDATE and INSERT statements assembled
// as EncodedStrings from fixed pieces, names and escaped values.
#include <cstdio>
#include <cstring>

#include "backend/pg_result.h"
#include "engine/engine_callbacks.h"
#include "engine/engine_errors.h"
#include "engine/escape_sql_text.h"
#include "engine/sql_names.h"
#include "engine/type_codes.h"
#include "plugin/host_routines.h"
#include "plugin/host_string.h"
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

// "'", the escaped bytes, "'".
void appendQuoted(EncodedString& statement, const char* bytes, int32_t n) {
  statement.appendCText("'");
  statement.appendString(escapeSQLText(bytes, n));
  statement.appendCText("'");
}

void sendStatement(DBDatabase* db, const EncodedString& statement) {
  HostString* sql = ZOLTBuildString(statement.text(), statement.length());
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
    if (isDigit(t[i]))
      ++digits;
    else if (t[i] == '.' && !point)
      point = true;
    else
      break;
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
    recordEngineError(cursor->database, badColumnCode, text);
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
  recordEngineError(db, unsafeNameCode, text);
  return true;
}

int32_t textLength(const char* text) {
  return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
}

// Every name an UPDATE of the cursor's row would hold: its table, the edited
// columns and the columns of the WHERE clause (any column of the result).
bool updateNamesArePlain(DBCursor* cursor) {
  const PGresult* result = cursor->result;
  if (refuseName(cursor->database, "update", "table name", -1, cursor->tableName,
                 textLength(cursor->tableName)))
    return false;
  for (int32_t column = 0; column < result->fieldCount; ++column) {
    const char* name = result->fields[column].name;
    if (refuseName(cursor->database, "update", "column", column, name, textLength(name)))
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

}  // namespace

void ZOLT_CALL cursorUpdateRow(DBCursor* cursor, ChangeNode* changes) {
  const PGresult* result = cursor->result;
  if (cursor->currentRow < 0 || cursor->currentRow >= result->rowCount) return;
  if (!changesFitResult(cursor, changes)) return;
  if (!updateNamesArePlain(cursor)) return;

  EncodedString statement = asciiPiece("UPDATE ");
  if (cursor->tableName != nullptr) statement.appendString(asciiPiece(cursor->tableName));
  statement.appendCText(" SET ");
  for (const ChangeNode* node = changes; node != nullptr; node = node->next) {
    const PGfieldDesc& field = result->fields[node->column];
    statement.appendCText(field.name);
    statement.appendCText(" = ");
    if (node->value == nullptr) {
      statement.appendCText("NULL");
    } else if (field.typeCode == fieldTypeBoolean) {
      const char* text = stringText(node->value);
      bool isFalse = compareTextNoCase(text, "false") == 0 || compareTextNoCase(text, "0") == 0;
      statement.appendCText(isFalse ? "false" : "true");
    } else {
      appendQuoted(statement, stringText(node->value), stringLength(node->value));
    }
    if (node->next != nullptr) statement.appendCText(", ");
  }

  // The row as read identifies it: every column whose value can be matched.
  statement.appendCText(" WHERE ");
  const PGvalue* row = result->rows[cursor->currentRow];
  bool first = true;
  for (int32_t column = 0; column < result->fieldCount; ++column) {
    const uint8_t code = result->fields[column].typeCode;
    const PGvalue& field = row[column];
    if (code == fieldTypeBoolean || field.value[0] == 0 || heldZeroBytes(code, field)) continue;
    if (!first) statement.appendCText(" and ");
    first = false;
    statement.appendCText(result->fields[column].name);
    statement.appendCText(" = ");
    appendQuoted(statement, field.value, field.length);
  }

  sendStatement(cursor->database, asciiPiece("begin transaction"));
  sendStatement(cursor->database, statement);
}

void ZOLT_CALL engineAddRecord(DBDatabase* db, HostString* table, FieldNode* fields) {
  if (fields == nullptr) return;
  if (!insertNamesArePlain(db, table, fields)) return;
  EncodedString statement = asciiPiece("insert into ");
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
    if (isNumericCode(node->typeCode) && isPlainNumber(text, n))
      statement.appendCText(text);
    else
      appendQuoted(statement, text, n);
    if (node->next != nullptr) statement.appendCText(",");
  }
  statement.appendCText(")");
  sendStatement(db, statement);
}

}  // namespace plugin
