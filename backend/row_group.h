// Reading one row group (description, rows, completion) and telling how it
// ended, for the query cycle, which must know whether the input is in step.
#pragma once
#include "backend/message_text.h"
#include "backend/pg_result.h"

namespace plugin {

enum class RowGroupEnd {
  completed,    // read up to and including the completion message
  serverError,  // ended by the server's error text, read whole
  outOfStep,    // unreadable, broken or unexpected input: the next message's start is unknown
};

enum class Description {
  read,         // read whole, and kept when there was a result to keep it in
  outOfMemory,  // read whole; the fields from the first that did not fit on are missing
  unreadable,   // cut off or refused: the input is out of step
};

// Reads the description that follows a 'T' type byte into result's fields, or
// reads and drops it when result is none. *fieldCount is the count sent (each
// row of the group carries that many fields), untouched when unreadable.
// unreadable sets result's status to statusBadResponse and the reason in
// conn->message, and leaves the fields fully described so far. Fields always
// have their names: fields is none exactly when fieldCount is 0. Writes
// nothing but result's fields, fieldCount and status, *fieldCount and
// conn->message.
[[nodiscard]] Description readDescription(BackendConn* conn, PGresult* result, int32_t* fieldCount);

// Reads the rows of fieldCount fields that follow a description, up to and
// including the completion message, and answers how the group ended. Rows are
// appended to result (record and values in its arena); with result none they
// are read and dropped. outOfMemory says memory already ran out for this
// group: rows are dropped, and a completed group gets statusFatalError and the
// out-of-memory text, as when a row stops fitting on the way. Other failures
// set result's status and the reason in conn->message; a notice's text is
// left in conn->message. Value copies may run past a value's room only into
// the arena's slack.
[[nodiscard]] RowGroupEnd readRows(BackendConn* conn, PGresult* result, int32_t fieldCount,
                                   bool outOfMemory);

// readDescription, then readRows. keep true: answers a new result as
// makePGresult does, or none when not even the record could be allocated.
// keep false: reads everything and drops it, answering none. Either way the
// input is read to the end of the group when it can be.
PGresult* readRowGroup(BackendConn* conn, bool keep, RowGroupEnd* end);

// Puts text in conn->message and, when there is a result, status on it.
inline void failRowGroup(BackendConn* conn, PGresult* result, uint8_t status, const char* text) {
  setMessage(conn->message, text);
  if (result != nullptr) result->status = status;
}

}  // namespace plugin
