// Engine callbacks: close, select, execute, the three schema cursors and the
// error code and text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/backend_conn.h"
#include "backend/backend_hooks.h"
#include "backend/close_conn.h"
#include "backend/literal_meaning.h"
#include "backend/pg_result.h"
#include "backend/query.h"
#include "engine/catalog_queries.h"
#include "engine/engine_callbacks.h"
#include "engine/engine_errors.h"
#include "engine/stream_cursor.h"
#include "engine/table_name.h"
#include "binding/host_routines.h"
#include "binding/host_string.h"

namespace plugin {

namespace {

const char cursorOutOfMemoryText[] =
    "exec - out of memory: no cursor could be made for the result\n";
const char noCursorObjectText[] = "exec - the host made no cursor object for the result\n";

// Runs query and hands its result to the host as a cursor of the given kind.
// 0 when the query failed; the error code and text are those PQexec left.
HostObject makeCursor(DBDatabase* db, const char* query, CursorDefinition* kind,
                      HostString* select) {
  PGresult* result = PQexec(db, db->conn, query);
  if (result == nullptr) return nullptr;
  return cursorOfResult(db, result, kind, select);
}

// A statement goes out up to its first zero byte, so a text holding one would
// run only its head ("delete ... where id > 0\0 and owner = 'me'"): refused
// whole, before anything is sent.
[[nodiscard]] bool refuseZeroByte(DBDatabase* db, const HostString* sql) {
  const int32_t n = stringLength(sql);
  const char* text = stringText(sql);
  if (n <= 0 || text == nullptr) return false;
  const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
  if (zero == nullptr) return false;
  char message[128];
  std::snprintf(message, sizeof message,
                "exec - the statement holds a zero byte (at byte %ld); nothing was sent\n",
                static_cast<long>(static_cast<const char*>(zero) - text));
  recordEngineError(db, errorCodeZeroByte, message);
  return true;
}

}  // namespace

HostObject cursorOfResult(DBDatabase* db, PGresult* result, CursorDefinition* kind,
                          HostString* select) {
  // No cursor must never look like success: the host reads a code and a text.
  auto* cursor = static_cast<DBCursor*>(backendAlloc(sizeof(DBCursor)));
  if (cursor == nullptr) {
    freePGresult(result);
    recordEngineError(db, errorCodeOutOfMemory, cursorOutOfMemoryText);
    return nullptr;
  }
  cursor->result = result;
  cursor->currentRow = -1;
  cursor->database = db;
  cursor->tableName = select != nullptr ? extractTableName(select) : nullptr;
  HostObject object = ZOLTdbCursorFromDBCursor(cursor, kind);
  // A host that took no cursor object will never close it.
  if (object == nullptr) {
    cursorClose(cursor);
    recordEngineError(db, errorCodeOutOfMemory, noCursorObjectText);
  }
  return object;
}

void ZOLT_CALL engineClose(DBDatabase* db) {
  if (db->closed) return;
  db->closed = 1;
  closeBackendConn(db->conn);  // socket closed and given back, record freed
  db->conn = nullptr;
  if (!db->hostOwned) std::free(db);
}

HostObject ZOLT_CALL engineSelect(DBDatabase* db, HostString* sql) {
  if (refuseWithoutConnection(db) || refuseZeroByte(db, sql)) return nullptr;
  if (hostWantsRowStream(db)) return selectRowStream(db, hostCString(sql));
  return makeCursor(db, hostCString(sql), &resultCursorDefinition, sql);
}

void ZOLT_CALL engineExecute(DBDatabase* db, HostString* sql) {
  if (refuseWithoutConnection(db) || refuseZeroByte(db, sql)) return;
  freePGresult(PQexec(db, db->conn, hostCString(sql)));
}

HostObject ZOLT_CALL engineTableList(DBDatabase* db) {
  if (refuseWithoutConnection(db)) return nullptr;
  return makeCursor(db, tableListQuery, &resultCursorDefinition, nullptr);
}

HostObject ZOLT_CALL engineIndexList(DBDatabase* db, HostString* table) {
  if (refuseWithoutConnection(db)) return nullptr;
  int32_t n = stringLength(table);
  std::string query = indexListQuery(stringText(table), n > 0 ? static_cast<size_t>(n) : 0,
                                     ownLiteralQuote(db->conn));
  return makeCursor(db, query.c_str(), &resultCursorDefinition, nullptr);
}

HostObject ZOLT_CALL engineFieldSchema(DBDatabase* db, HostString* table) {
  if (refuseWithoutConnection(db)) return nullptr;
  std::string query = fieldSchemaQuery(hostCString(table), ownLiteralQuote(db->conn));
  return makeCursor(db, query.c_str(), &schemaCursorDefinition, nullptr);
}

int32_t ZOLT_CALL engineErrorCode(DBDatabase* db) { return db->errorCode; }

HostString* ZOLT_CALL engineErrorText(DBDatabase* db) {
  if (db->errorCode == 0) return nullptr;
  const char* text = db->conn != nullptr ? db->conn->message : db->message;
  return ZOLTBuildString(text, static_cast<int32_t>(strnlen(text, messageSize)));
}

}  // namespace plugin
