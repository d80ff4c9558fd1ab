// PQexec: one SQL text sent, its whole response read.
#pragma once
#include "backend/db_database.h"
#include "backend/pg_result.h"

namespace plugin {

PGresult* PQexec(DBDatabase* db, BackendConn* conn, const char* sql);

}  // namespace plugin
