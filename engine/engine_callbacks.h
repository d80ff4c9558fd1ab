// Engine and cursor callbacks placed in the registration records.
#pragma once
#include <cstdint>
#include "engine/db_cursor.h"
#include "binding/host_records.h"

namespace plugin {

// The engine's records: the database callbacks and the two cursor kinds.
extern EngineDefinition engineDefinition;
extern CursorDefinition resultCursorDefinition;
// Only engineFieldSchema hands out cursors of this kind; select, table list and index list use
// resultCursorDefinition.
extern CursorDefinition schemaCursorDefinition;

// A cursor of `kind` over `result` (taken over, released on failure), the
// table name read from `select` when given; none, with the error recorded,
// when the host took no cursor.
HostObject cursorOfResult(DBDatabase* db, PGresult* result, CursorDefinition* kind,
                          HostString* select);

// Database callbacks.
void ZOLT_CALL engineClose(DBDatabase* db);
HostObject ZOLT_CALL engineTableList(DBDatabase* db);
HostObject ZOLT_CALL engineFieldSchema(DBDatabase* db, HostString* table);
// The cursor keeps the table name extracted from sql, which cursorUpdateRow later puts into its
// UPDATE.
HostObject ZOLT_CALL engineSelect(DBDatabase* db, HostString* sql);
void ZOLT_CALL engineExecute(DBDatabase* db, HostString* sql);
// A null field list sends nothing. A numeric field's value goes in bare only when it reads as a
// plain number: 42 stays 42, 4x becomes '4x'.
void ZOLT_CALL engineAddRecord(DBDatabase* db, HostString* table, FieldNode* fields);
HostObject ZOLT_CALL engineIndexList(DBDatabase* db, HostString* table);
int32_t ZOLT_CALL engineErrorCode(DBDatabase* db);
// Null while the error code is 0; otherwise the connection's message, or the database's own when
// it has no connection.
HostString* ZOLT_CALL engineErrorText(DBDatabase* db);
void ZOLT_CALL engineTypeList(const int32_t** codes, const char** names, int32_t* size);

// Result cursor callbacks.
void ZOLT_CALL cursorClose(DBCursor* cursor);
int32_t ZOLT_CALL cursorColumnCount(DBCursor* cursor);
HostString* ZOLT_CALL cursorColumnName(DBCursor* cursor, int32_t column);
int32_t ZOLT_CALL cursorRowCount(DBCursor* cursor);
void ZOLT_CALL cursorColumnValue(DBCursor* cursor, int32_t column, void** value, uint8_t* type,
                                 int32_t* length);
bool ZOLT_CALL cursorNextRow(DBCursor* cursor);
bool ZOLT_CALL cursorSeekRow(DBCursor* cursor, int32_t row);
void ZOLT_CALL cursorUpdateRow(DBCursor* cursor, ChangeNode* changes);
int32_t ZOLT_CALL cursorColumnType(DBCursor* cursor, int32_t column);

// Field schema cursor callbacks.
int32_t ZOLT_CALL schemaColumnCount(DBCursor* cursor);
HostString* ZOLT_CALL schemaColumnName(DBCursor* cursor, int32_t column);
void ZOLT_CALL schemaColumnValue(DBCursor* cursor, int32_t column, void** value, uint8_t* type,
                                 int32_t* length);

}  // namespace plugin
