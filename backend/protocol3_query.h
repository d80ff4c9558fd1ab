// PQexec on a protocol 3.0 connection: one simple-query exchange, ended by
// ReadyForQuery, answered with the same result, errorCode and message as the
// 1.0 path gives for the same response.
#pragma once
#include "backend/db_database.h"
#include "backend/pg_result.h"

namespace plugin::proto3 {

// The text a refused COPY leaves (as an error of the server would read).
constexpr char copyRefusedText[] = "COPY is not supported through the plugin";

// A text's response read whole. A walk still open on the connection is
// ended first (its rest read and dropped).
PGresult* PQexec3(DBDatabase* db, BackendConn* conn, const char* sql);

// A walk over the rows of a text's first row group as they arrive, one at a
// time, with no cursor on the server: the connection stays inside the
// response until the walk ends.
struct RowStream3;

// Sends `sql` and reads its response up to the first row group's
// description. A walk when there is one: *answer is then its result (fields
// described, no row yet), which the caller owns and keeps past the walk.
// None when the response holds no rows to walk (a command, an error, a lost
// link): *answer is what PQexec3 would answer, errorCode and message alike.
[[nodiscard]] RowStream3* startRowStream3(DBDatabase* db, BackendConn* conn, const char* sql,
                                          PGresult** answer);
// Makes the next row the result's only one; false at the end of the rows,
// when the rest of the response has been read (an error on the way, a
// later statement's, rows lost to memory: in errorCode and message).
[[nodiscard]] bool nextStreamRow3(RowStream3* stream);
// Reads and drops what is left of the walk open on conn, if any, so the
// next text starts in step.
void endRowStream3(BackendConn* conn);
// The connection goes away: the walk open on it, if any, ends where it is.
void detachRowStream3(BackendConn* conn);
// Ends the walk (endRowStream3) and releases it; none does nothing.
void releaseRowStream(RowStream3* stream);

}  // namespace plugin::proto3
