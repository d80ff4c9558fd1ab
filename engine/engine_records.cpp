// The engine's registration records: which callback fills which slot.
#include "engine/engine_callbacks.h"

namespace plugin {

namespace {
constexpr int32_t engineFlags = 0x400;  // bit 10 alone
}  // namespace

// Slots are filled by position, so the order must follow the record's declaration;
// engineFieldSchema, engineSelect and engineIndexList share one signature, so a swap among them
// may compile unnoticed.
EngineDefinition engineDefinition = {
    recordVersion,     engineFlags,  engineClose,     engineTableList,
    engineFieldSchema, engineSelect, engineExecute,   nullptr,
    engineAddRecord,   {},           engineIndexList, engineErrorCode,
    engineErrorText,   {},           engineTypeList,  {}};

// Also serves the table and index lists, whose cursors carry no table name, so cursorUpdateRow
// refuses edits on their rows with errorCodeNotEditable.
CursorDefinition resultCursorDefinition = {recordVersion,     0,
                                           cursorClose,       cursorColumnCount,
                                           cursorColumnName,  cursorRowCount,
                                           cursorColumnValue, nullptr,
                                           cursorNextRow,     {},
                                           cursorUpdateRow,   {},
                                           cursorColumnType,  {}};

// Shares cursorClose and cursorNextRow with the result cursor because both kinds wrap a DBCursor;
// row count, update and column type stay null here.
CursorDefinition schemaCursorDefinition = {
    recordVersion,    0,       cursorClose,       schemaColumnCount,
    schemaColumnName, nullptr, schemaColumnValue, nullptr,
    cursorNextRow,    {},      nullptr,           {},
    nullptr,          {}};

}  // namespace plugin
