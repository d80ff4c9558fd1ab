// PQexec: one SQL text sent, its whole response read.
#pragma once
#include "backend/db_database.h"
#include "backend/pg_result.h"
#include "binding/error_codes.h"

namespace plugin {

// Codes PQexec leaves that callers tell apart from a broken link: the server's
// error text, and a notice (which fails nothing).
constexpr int32_t serverErrorCode = errorCodeServerError;
constexpr int32_t noticeCode = errorCodeNotice;

[[nodiscard]] PGresult* PQexec(DBDatabase* db, BackendConn* conn, const char* sql);

}  // namespace plugin
