// PQexec on a protocol 3.0 connection: one simple-query exchange, ended by
// ReadyForQuery, answered with the same result, errorCode and message as the
// 1.0 path gives for the same response.
#pragma once
#include "backend/db_database.h"
#include "backend/pg_result.h"

namespace plugin::proto3 {

// The text a refused COPY leaves (as an error of the server would read).
constexpr char copyRefusedText[] = "COPY is not supported through the plugin";

PGresult* PQexec3(DBDatabase* db, BackendConn* conn, const char* sql);

}  // namespace plugin::proto3
