// Failures the engine itself detects, reported where engineErrorText reads.
#pragma once
#include <cstdint>

#include "backend/db_database.h"
#include "binding/error_codes.h"

namespace plugin {

// The text of a request on a database without a connection (closed by
// engineClose, or never connected); its code is errorCodeBackendClosed, that of
// a connection that broke, which is what a host program should make of it.
extern const char notConnectedText[];

// Sets errorCode and writes text (cut to fit) into the message engineErrorText
// shows: the connection's while the database has one, else its own.
void recordEngineError(DBDatabase* db, int32_t code, const char* text);

// True, after recording the not-connected error, when db has no connection.
[[nodiscard]] bool refuseWithoutConnection(DBDatabase* db);

}  // namespace plugin
