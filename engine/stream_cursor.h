// Selects whose rows the host walks as they arrive (engine/stream_cursor.cpp).
#pragma once
#include "backend/db_database.h"
#include "binding/host_records.h"

namespace plugin {

// The walking cursor's callbacks: the result cursor's, with its own close
// and next row and no row count or update.
extern CursorDefinition streamCursorDefinition;

// True when the host asks for the running select's rows one at a time.
[[nodiscard]] bool hostWantsRowStream(DBDatabase* db);
// Sends `sql` and hands the host a walking cursor over its first row group;
// a text without rows gets the result cursor select gives. On the 1.0 path
// nothing is sent: no cursor, errorCodeNoRowStream.
HostObject selectRowStream(DBDatabase* db, const char* sql);

}  // namespace plugin
