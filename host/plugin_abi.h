// The runtime's own view of what crosses the plugin boundary: the host string
// record, the registration records a plugin hands over, the change and field
// lists the runtime builds, and the entry point. Field order and widths follow
// the 32-bit layout word for word; wider targets keep the order with natural widths.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PGHOST_CALL __cdecl
#else
#define PGHOST_CALL
#endif

namespace pghost {
namespace abi {

// Opaque plugin records the runtime only passes back.
typedef void PluginDatabase;
typedef void PluginCursor;
typedef void* Object;  // any host object, as the plugin holds it

// A host string. The plugin reads `storage` (its text starts at storage + 1)
// and `length` directly; the other two words are the runtime's.
struct HostString {
  int32_t refCount;
  char* storage;
  int32_t capacity;  // bytes of text the storage holds, without the NULs around it
  int32_t length;
};

struct ChangeNode {
  ChangeNode* next;
  int32_t column;
  HostString* value;  // null for NULL
};

struct FieldNode {
  FieldNode* next;
  HostString* name;
  HostString* value;  // may be null
  int32_t typeCode;
};

// A statement with its values beside it (socketStatementParameters).
enum : int32_t {
  statementRun = 1,
  statementPrepare = 2,
  statementRunPrepared = 3,
  statementClose = 4,
};
struct StatementParameters {
  int32_t step;
  const char* name;
  int32_t count;
  const uint32_t* types;
  const char* const* values;
  const int32_t* lengths;
  const int16_t* formats;
};

struct PropertyDefinition {
  void* reserved0;
  const char* name;
  const char* type;
  void* reserved1;
  int32_t(PGHOST_CALL* getter)(Object instance);
  void(PGHOST_CALL* setter)(Object instance, int32_t unused, int32_t value);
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
  int32_t instanceDataOffset;  // the runtime writes it at registration
  void(PGHOST_CALL* constructor)(Object instance);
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
  void(PGHOST_CALL* close)(PluginDatabase*);                             // slot 0
  Object(PGHOST_CALL* tableList)(PluginDatabase*);                       // slot 1
  Object(PGHOST_CALL* fieldSchema)(PluginDatabase*, HostString* table);  // slot 2
  Object(PGHOST_CALL* select)(PluginDatabase*, HostString* sql);         // slot 3
  void(PGHOST_CALL* execute)(PluginDatabase*, HostString* sql);          // slot 4
  void* slot5;
  void(PGHOST_CALL* addRecord)(PluginDatabase*, HostString* table, FieldNode*);  // slot 6
  void* slots7to9[3];
  Object(PGHOST_CALL* indexList)(PluginDatabase*, HostString* table);  // slot 10
  int32_t(PGHOST_CALL* errorCode)(PluginDatabase*);                    // slot 11
  HostString*(PGHOST_CALL* errorText)(PluginDatabase*);                // slot 12
  void* slots13to15[3];
  void(PGHOST_CALL* typeList)(const int32_t** codes, const char** names, int32_t* size);  // slot 16
  void* slots17to25[9];
};

struct CursorDefinition {
  int32_t version;
  int32_t flags;
  void(PGHOST_CALL* close)(PluginCursor*);                              // slot 0
  int32_t(PGHOST_CALL* columnCount)(PluginCursor*);                     // slot 1
  HostString*(PGHOST_CALL* columnName)(PluginCursor*, int32_t column);  // slot 2
  int32_t(PGHOST_CALL* rowCount)(PluginCursor*);                        // slot 3
  void(PGHOST_CALL* columnValue)(PluginCursor*, int32_t column, void** value, uint8_t* type,
                                 int32_t* length);  // slot 4
  void* slot5;
  bool(PGHOST_CALL* nextRow)(PluginCursor*);  // slot 6
  void* slots7to9[3];
  void(PGHOST_CALL* updateRow)(PluginCursor*, ChangeNode* changes);  // slot 10
  void* slots11to14[4];
  int32_t(PGHOST_CALL* columnType)(PluginCursor*, int32_t column);  // slot 15
  void* slots16to18[3];
};

// Makes a row of a cursor current again (PluginRegisterCursorSeek).
typedef bool(PGHOST_CALL* CursorSeek)(PluginCursor*, int32_t row);

// Method signatures the runtime knows how to call, chosen by declaration.
typedef bool(PGHOST_CALL* ConnectMethod)(Object instance);
typedef Object(PGHOST_CALL* OpenDatabaseMethod)(HostString* host, int32_t port,
                                                HostString* database, HostString* user,
                                                HostString* password);

// Data-source callbacks.
typedef void(PGHOST_CALL* DataSourceInterface)();
typedef Object(PGHOST_CALL* DataSourceOpener)(const char* description);

// The resolver and the entry point.
typedef void*(PGHOST_CALL* Resolver)(const char* name);
typedef void(PGHOST_CALL* EntryPoint)(Resolver resolver);
constexpr const char entryPointName[] = "ZOLTPluginMain";

// socketReportDiagnostic's kind for a text that went out on a live link that
// broke before its answer (no bytes); the other kinds are the wire's codes.
constexpr int32_t diagnosticOutcomeUnknown = 'U';

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HostString) == 16 && offsetof(HostString, storage) == 4 &&
                  offsetof(HostString, length) == 12,
              "host string on the 32-bit target");
static_assert(sizeof(ClassDefinition) == 80, "class record");
static_assert(sizeof(PropertyDefinition) == 40, "property record");
static_assert(sizeof(MethodDefinition) == 12, "method record");
static_assert(sizeof(EngineDefinition) == 112, "engine record");
static_assert(sizeof(CursorDefinition) == 84, "cursor record");
static_assert(sizeof(ChangeNode) == 12 && sizeof(FieldNode) == 16, "list nodes");
static_assert(sizeof(StatementParameters) == 28, "statement values record");
#endif

}  // namespace abi
}  // namespace pghost
