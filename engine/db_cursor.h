// DBCursor: the record behind every cursor the engine hands to the host.
#pragma once
#include <cstdint>
#include "backend/db_database.h"
#include "backend/pg_result.h"

namespace plugin {

struct DBCursor {
  PGresult* result;      // owned; released by cursorClose
  int32_t currentRow;    // -1 before the first row
  DBDatabase* database;  // not owned
  char* tableName;       // owned, possibly empty, or none
};

}  // namespace plugin
