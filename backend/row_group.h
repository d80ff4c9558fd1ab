// Reading one row group (description, rows, completion) and telling how it
// ended, for the query cycle, which must know whether the input is in step.
#pragma once
#include "backend/pg_result.h"

namespace plugin {

enum class RowGroupEnd {
  completed,     // read up to and including the completion message
  serverError,   // ended by the server's error text, read whole
  outOfStep,     // unreadable, broken or unexpected input: the next message's start is unknown
};

// Reads what follows a 'T' type byte up to the completion message. keep true:
// answers the result as makePGresult does, or none when not even the record
// could be allocated. keep false: reads everything and drops it, answering
// none. Either way the input is read to the end of the group when it can be.
PGresult* readRowGroup(BackendConn* conn, bool keep, RowGroupEnd* end);

}  // namespace plugin
