// The records the plugin hands the host (class, property, method, engine and
// cursor definitions) and the lists the host hands back. On the 32-bit target
// every field is one 32-bit word; wider targets keep the field order with
// natural widths.
#pragma once
#include <cstddef>
#include <cstdint>
#include "binding/host_types.h"

namespace plugin {

// The record version the host checks in every definition.
constexpr int32_t recordVersion = 6;

struct DBDatabase;
struct DBCursor;

// Change list handed to cursorUpdateRow (owned by the host).
struct ChangeNode {
  ChangeNode* next;
  int32_t column;     // index of the edited column in the cursor's result
  HostString* value;  // none for NULL
};

// Field list handed to engineAddRecord (owned by the host).
struct FieldNode {
  FieldNode* next;
  HostString* name;
  HostString* value;  // may be none
  int32_t typeCode;   // host field type code of the column
};

// A statement the host hands the plugin with its values out of line
// (socketStatementParameters), on a connection that carries them.
enum : int32_t {
  statementRun = 1,          // the text as the unnamed statement, bound and run
  statementPrepare = 2,      // the text parsed as the statement `name`; nothing runs
  statementRunPrepared = 3,  // the statement `name` bound and run; the text is not sent
  statementClose = 4,        // the statement `name` closed (none is no error); no text, no values
};
struct StatementParameters {
  int32_t step;               // statementRun, statementPrepare or statementRunPrepared
  const char* name;           // zero-terminated; "" for statementRun
  int32_t count;              // values, at most 65535
  const uint32_t* types;      // count type oids; 0 lets the server decide
  const char* const* values;  // count values; null for NULL
  const int32_t* lengths;     // count byte lengths
  const int16_t* formats;     // count formats: 0 text, 1 binary
};

struct PropertyDefinition {
  void* reserved0;
  const char* name;
  const char* type;
  void* reserved1;
  int32_t(ZOLT_CALL* getter)(HostObject instance);
  void(ZOLT_CALL* setter)(HostObject instance, int32_t unused, int32_t value);
  void* reserved2[4];
};

struct MethodDefinition {
  void* function;
  void* reserved;
  const char* declaration;
};

struct ClassDefinition {
  int32_t version;
  const char* className;
  const char* superclassName;
  int32_t instanceDataSize;
  int32_t instanceDataOffset;  // written by the host
  void(ZOLT_CALL* constructor)(HostObject instance);
  void* reserved0;
  PropertyDefinition* properties;
  int32_t propertyCount;
  MethodDefinition* methods;
  int32_t methodCount;
  void* reserved1[9];
};

struct EngineDefinition {
  int32_t version;
  int32_t flags;
  void(ZOLT_CALL* engineClose)(DBDatabase*);                                 // slot 0
  HostObject(ZOLT_CALL* engineTableList)(DBDatabase*);                       // slot 1
  HostObject(ZOLT_CALL* engineFieldSchema)(DBDatabase*, HostString* table);  // slot 2
  HostObject(ZOLT_CALL* engineSelect)(DBDatabase*, HostString* sql);         // slot 3
  void(ZOLT_CALL* engineExecute)(DBDatabase*, HostString* sql);              // slot 4
  void* slot5;
  void(ZOLT_CALL* engineAddRecord)(DBDatabase*, HostString* table, FieldNode*);  // slot 6
  void* slots7to9[3];
  HostObject(ZOLT_CALL* engineIndexList)(DBDatabase*, HostString* table);  // slot 10
  int32_t(ZOLT_CALL* engineErrorCode)(DBDatabase*);                        // slot 11
  HostString*(ZOLT_CALL* engineErrorText)(DBDatabase*);                    // slot 12
  void* slots13to15[3];
  void(ZOLT_CALL* engineTypeList)(const int32_t** codes, const char** names,
                                  int32_t* size);  // slot 16
  void* slots17to25[9];
};

struct CursorDefinition {
  int32_t version;
  int32_t flags;
  void(ZOLT_CALL* cursorClose)(DBCursor*);                              // slot 0
  int32_t(ZOLT_CALL* cursorColumnCount)(DBCursor*);                     // slot 1
  HostString*(ZOLT_CALL* cursorColumnName)(DBCursor*, int32_t column);  // slot 2
  int32_t(ZOLT_CALL* cursorRowCount)(DBCursor*);                        // slot 3
  void(ZOLT_CALL* cursorColumnValue)(DBCursor*, int32_t column, void** value, uint8_t* type,
                                     int32_t* length);  // slot 4
  void* slot5;
  bool(ZOLT_CALL* cursorNextRow)(DBCursor*);  // slot 6
  void* slots7to9[3];
  void(ZOLT_CALL* cursorUpdateRow)(DBCursor*, ChangeNode* changes);  // slot 10
  void* slots11to14[4];
  int32_t(ZOLT_CALL* cursorColumnType)(DBCursor*, int32_t column);  // slot 15
  void* slots16to18[3];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ClassDefinition) == 80, "class record");
static_assert(sizeof(PropertyDefinition) == 40, "property record");
static_assert(sizeof(MethodDefinition) == 12, "method record");
static_assert(sizeof(EngineDefinition) == 112, "engine record");
static_assert(sizeof(CursorDefinition) == 84, "cursor record");
static_assert(offsetof(EngineDefinition, engineTypeList) == 72, "engine slot 16");
static_assert(offsetof(CursorDefinition, cursorColumnType) == 68, "cursor slot 15");
static_assert(offsetof(ClassDefinition, methods) == 36, "class methods");
#endif

}  // namespace plugin
