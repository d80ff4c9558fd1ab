// The walking cursor: a select whose rows the host takes one at a time as
// they arrive, for a host that asks for it (socketStreamRows) on a
// connection that speaks protocol 3.0 itself. It holds one row at a time;
// closing it before the end reads and drops the rest, so the connection is
// in step for the next request.
#include <cstdlib>

#include "backend/backend_conn.h"
#include "backend/backend_hooks.h"
#include "backend/protocol3_query.h"
#include "backend/query.h"
#include "binding/host_routines.h"
#include "engine/engine_callbacks.h"
#include "engine/engine_errors.h"
#include "engine/stream_cursor.h"

namespace plugin {

namespace {

const char noWalkText[] =
    "exec - rows one at a time need a connection to the server itself (protocol 3.0); "
    "nothing was sent\n";
const char walkOutOfMemoryText[] = "exec - out of memory: no cursor could be made for the walk\n";

// The result cursor's record, with the walk that fills its one row.
struct StreamCursor {
  DBCursor base;  // first: the result cursor's callbacks read it
  proto3::RowStream3* stream;
};

void ZOLT_CALL streamClose(DBCursor* cursor) {
  if (cursor == nullptr) return;
  auto* walking = reinterpret_cast<StreamCursor*>(cursor);
  proto3::releaseRowStream(walking->stream);  // the rest read and dropped
  walking->stream = nullptr;
  freePGresult(cursor->result);
  std::free(cursor);
}

bool ZOLT_CALL streamNextRow(DBCursor* cursor) {
  auto* walking = reinterpret_cast<StreamCursor*>(cursor);
  if (!proto3::nextStreamRow3(walking->stream)) {
    cursor->currentRow = -1;  // no row stays current once the walk ended
    return false;
  }
  cursor->currentRow = 0;
  return true;
}

}  // namespace

CursorDefinition streamCursorDefinition = {
    recordVersion,    0,       streamClose,       cursorColumnCount,
    cursorColumnName, nullptr, cursorColumnValue, nullptr,
    streamNextRow,    {},      nullptr,           {},
    cursorColumnType, {}};

bool hostWantsRowStream(DBDatabase* db) {
  return db->conn != nullptr && socketStreamRows(db->conn->socket) == 1;
}

HostObject selectRowStream(DBDatabase* db, const char* sql) {
  BackendConn* conn = db->conn;
  if (!conn->protocol3) {
    recordEngineError(db, errorCodeNoRowStream, noWalkText);
    return nullptr;
  }
  PGresult* answer = nullptr;
  proto3::RowStream3* stream = proto3::startRowStream3(db, conn, sql, &answer);
  if (stream == nullptr) {
    // No rows to walk: a command's answer is a cursor with no rows, as select gives.
    if (answer == nullptr) return nullptr;
    return cursorOfResult(db, answer, &resultCursorDefinition, nullptr);
  }
  auto* cursor = static_cast<StreamCursor*>(backendAlloc(sizeof(StreamCursor)));
  if (cursor == nullptr) {
    proto3::releaseRowStream(stream);
    freePGresult(answer);
    recordEngineError(db, errorCodeOutOfMemory, walkOutOfMemoryText);
    return nullptr;
  }
  cursor->base = DBCursor{answer, -1, db, nullptr};
  cursor->stream = stream;
  HostObject object = ZOLTdbCursorFromDBCursor(&cursor->base, &streamCursorDefinition);
  if (object == nullptr) {
    streamClose(&cursor->base);
    recordEngineError(db, errorCodeOutOfMemory, walkOutOfMemoryText);
  }
  return object;
}

}  // namespace plugin
