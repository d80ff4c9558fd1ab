// Field schema cursor: the six columns of the field schema query presented as
// ColumnName, FieldType, IsPrimary, NotNull and Length.
#include <cstdint>
#include <cstring>

#include "backend/pg_result.h"
#include "engine/engine_callbacks.h"
#include "types/type_codes.h"
#include "binding/host_routines.h"

namespace plugin {

namespace {

const char* const schemaColumnNames[] = {"ColumnName", "FieldType", "IsPrimary", "NotNull",
                                         "Length"};
constexpr int32_t presentedColumns = 5;

// Presented and query column indexes that need more than the plain conversion.
constexpr int32_t fieldTypeColumn = 1;
constexpr int32_t lengthColumn = 4;
constexpr int32_t typmodColumn = 5;  // atttypmod: queried, never presented

// Shared by every field schema cursor, like the result cursor's buffers.
int32_t fieldTypeBuffer;
int32_t lengthBuffer;

// A converted smallint or integer as a 32-bit value; 0 for anything else.
int32_t integerOf(const void* value, uint8_t type) {
  if (type == fieldTypeSmallint) return *static_cast<const int16_t*>(value);
  if (type == fieldTypeInteger) return *static_cast<const int32_t*>(value);
  return 0;
}

// The host field type code of the current row's column type (255 without a
// row or a value), stored in the FieldType buffer.
void convertFieldType(DBCursor* cursor, void** value, uint8_t* type, int32_t* length) {
  void* oidValue;
  uint8_t oidType;
  int32_t oidLength;
  cursorColumnValue(cursor, fieldTypeColumn, &oidValue, &oidType, &oidLength);
  bool numeric = oidType == fieldTypeSmallint || oidType == fieldTypeInteger;
  fieldTypeBuffer = fieldTypeOther;
  if (numeric) fieldTypeBuffer = hostTypeForOID(integerOf(oidValue, oidType));
  *value = &fieldTypeBuffer;
  *type = fieldTypeInteger;
  *length = sizeof fieldTypeBuffer;
}

// attlen, except that a bpchar column (variable size, mapped to the char
// code) reports its declared length, atttypmod minus the 4 header bytes.
void convertLength(DBCursor* cursor, void** value, uint8_t* type, int32_t* length) {
  cursorColumnValue(cursor, lengthColumn, value, type, length);
  if (integerOf(*value, *type) != -1) return;

  void* fieldType;
  uint8_t fieldTypeCode;
  int32_t fieldTypeLength;
  convertFieldType(cursor, &fieldType, &fieldTypeCode, &fieldTypeLength);
  int32_t typmod = 0;
  if (fieldTypeBuffer == fieldTypeChar) {
    void* typmodValue;
    uint8_t typmodType;
    int32_t typmodLength;
    cursorColumnValue(cursor, typmodColumn, &typmodValue, &typmodType, &typmodLength);
    typmod = integerOf(typmodValue, typmodType);
  }
  if (typmod > 0) {
    lengthBuffer = typmod - 4;
    *value = &lengthBuffer;
    *type = fieldTypeInteger;
    *length = sizeof lengthBuffer;
    return;
  }
  // The lookups above may have reused the buffer attlen was delivered in.
  cursorColumnValue(cursor, lengthColumn, value, type, length);
}

}  // namespace

int32_t ZOLT_CALL schemaColumnCount(DBCursor* cursor) { return cursor->result->fieldCount - 1; }

HostString* ZOLT_CALL schemaColumnName(DBCursor* /*cursor*/, int32_t column) {
  if (column < 0 || column >= presentedColumns) return nullptr;
  const char* name = schemaColumnNames[column];
  return ZOLTBuildString(name, static_cast<int32_t>(std::strlen(name)));
}

void ZOLT_CALL schemaColumnValue(DBCursor* cursor, int32_t column, void** value, uint8_t* type,
                                 int32_t* length) {
  if (column == fieldTypeColumn) convertFieldType(cursor, value, type, length);
  else if (column == lengthColumn) convertLength(cursor, value, type, length);
  else cursorColumnValue(cursor, column, value, type, length);
}

}  // namespace plugin
