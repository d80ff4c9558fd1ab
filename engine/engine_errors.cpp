// Recording the engine's own failures in the database's error state.
#include "engine/engine_errors.h"

#include <cstdio>

#include "backend/backend_conn.h"

namespace plugin {

const char notConnectedText[] = "exec - the database is not connected\n";

void recordEngineError(DBDatabase* db, int32_t code, const char* text) {
  db->errorCode = code;
  char* message = db->conn != nullptr ? db->conn->message : db->message;
  std::snprintf(message, messageSize, "%s", text);
}

bool refuseWithoutConnection(DBDatabase* db) {
  if (db->conn != nullptr) return false;
  recordEngineError(db, errorCodeBackendClosed, notConnectedText);
  return true;
}

}  // namespace plugin
