// Failures the engine itself detects, reported where engineErrorText reads.
#pragma once
#include <cstdint>

#include "backend/db_database.h"
#include "binding/error_codes.h"

namespace plugin {

// Code of a request on a database without a connection (closed by
// engineClose, or never connected). It is the code of a connection that broke,
// which is what a host program should make of it.
constexpr int32_t notConnectedCode = errorCodeBackendClosed;
extern const char notConnectedText[];

// Code of an update or insert whose statement could not be assembled for want
// of memory (nothing was sent); the backend reports its own shortage with it too.
constexpr int32_t outOfMemoryCode = errorCodeOutOfMemory;

// Code of an edit whose change list names a column the cursor does not have.
constexpr int32_t badColumnCode = errorCodeBadColumn;

// Code of an edit whose UPDATE changed no row or more than one: the UPDATE was
// undone alone (the transaction stays open) and the text says how many matched.
constexpr int32_t editRowCountCode = errorCodeEditRowCount;

// Sets errorCode and writes text (cut to fit) into the message engineErrorText
// shows: the connection's while the database has one, else its own.
void recordEngineError(DBDatabase* db, int32_t code, const char* text);

// True, after recording the not-connected error, when db has no connection.
[[nodiscard]] bool refuseWithoutConnection(DBDatabase* db);

}  // namespace plugin
