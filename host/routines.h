// The host routines the plugin binds by name, and the resolver that hands
// them out. Each has exactly the signature the plugin calls it with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/plugin_abi.h"

namespace pghost {

// The address of the host routine `name`, or null for a name the runtime does
// not have (or that the routine filter of the runtime hides).
void* PGHOST_CALL resolveRoutine(const char* name);

namespace routines {

using abi::HostString;
using abi::Object;

// Registration (routines_registration.cpp).
void PGHOST_CALL RegisterPluginVersion(int32_t version);
void PGHOST_CALL PluginMarkSocketUsage();
void PGHOST_CALL PluginRegisterDBEngine(abi::EngineDefinition* engine);
void PGHOST_CALL PluginRegisterDBCursor(abi::CursorDefinition* cursor);
void PGHOST_CALL PluginRegisterCursorSeek(abi::CursorDefinition* kind, abi::CursorSeek seek);
void PGHOST_CALL PluginRegisterMethod(abi::MethodDefinition* method);
void PGHOST_CALL PluginRegisterClass(abi::ClassDefinition* cls);
void PGHOST_CALL RegisterDataSourceInterface(const char* label, abi::DataSourceInterface callback);
void PGHOST_CALL RegisterDataSource(const char* kind, abi::DataSourceOpener opener);
void PGHOST_CALL DesignAddDataSource(const char* name, const char* kind, const char* bytes,
                                     int32_t length);
double PGHOST_CALL ZOLTGetJWVersion();

// Strings and references (routines_strings.cpp).
HostString* PGHOST_CALL ZOLTBuildString(const char* bytes, int32_t length);
const char* PGHOST_CALL StringGetCString(HostString* s);
void PGHOST_CALL ZOLTUnlockString(HostString* s);
void PGHOST_CALL ZOLTUnlockObject(Object object);

// Sockets (routines_sockets.cpp).
Object PGHOST_CALL PluginNewInstance(const char* className);
void PGHOST_CALL socketDirectConnect(Object socket, HostString* host, int32_t port);
int32_t PGHOST_CALL socketGetEvents(Object socket, int32_t unused);
void PGHOST_CALL socketPoll(Object socket);
HostString* PGHOST_CALL pluginSocketReadAll(Object socket);
void PGHOST_CALL SocketWrite(Object socket, HostString* data);
void PGHOST_CALL socketClose(Object socket);
// The backend key of a socket's protocol 3.0 session, for cancelling its requests.
void PGHOST_CALL socketSetCancelKey(Object socket, int32_t processId, int32_t secretKey);
// The server's errors, notices and completion tags of the running request (diagnostic_log.cpp).
void PGHOST_CALL socketReportDiagnostic(Object socket, int32_t kind, const char* bytes,
                                        int32_t length);
// A COPY's data from, and its bytes to, the running copyIn or copyOut (copy_streams.cpp).
int32_t PGHOST_CALL socketCopyInData(Object socket, char* buffer, int32_t capacity);
int32_t PGHOST_CALL socketCopyOutData(Object socket, const char* bytes, int32_t length);
// 1 while a Database::stream select asks for its rows one at a time (row_stream.cpp).
int32_t PGHOST_CALL socketStreamRows(Object socket);
// A statement's values beside its text, and whether the connection carries
// them (statement_values.cpp).
int32_t PGHOST_CALL socketStatementParameters(Object socket, const char* text,
                                              abi::StatementParameters* out);
void PGHOST_CALL ZOLTSetDBParametersOutOfLine(int32_t carried);

// Database and cursor objects (routines_database.cpp).
void PGHOST_CALL ZOLTConstructDBDatabase(Object instance, abi::PluginDatabase* record,
                                         abi::EngineDefinition* engine);
Object PGHOST_CALL ZOLTdbDatabaseFromDBDatabase(abi::PluginDatabase* record,
                                                abi::EngineDefinition* engine);
abi::PluginDatabase* PGHOST_CALL ZOLTGetDBFromZOLTdbDatabase(Object database);
HostString* PGHOST_CALL ZOLTGetDBHost(Object database);
HostString* PGHOST_CALL ZOLTGetDBDatabaseName(Object database);
HostString* PGHOST_CALL ZOLTGetDBUserName(Object database);
HostString* PGHOST_CALL ZOLTGetDBPassword(Object database);
// The keys beyond the five above, "key\0value\0..."; for no database object,
// those of the connect now running (OpenPostgreSQLDatabase, a data source).
HostString* PGHOST_CALL ZOLTGetDBSettings(Object database);
void PGHOST_CALL ZOLTSetDBStringLiterals(int32_t meaning);
Object PGHOST_CALL ZOLTdbCursorFromDBCursor(abi::PluginCursor* cursor, abi::CursorDefinition* kind);

// The connection dialog (routines_dialog.cpp).
Object PGHOST_CALL ZOLTDBConnectionDialogCreate();
void PGHOST_CALL ZOLTDBConnectionDialogAddField(Object dialog, HostString* label,
                                                HostString* defaultValue, uint8_t masked);
HostString* PGHOST_CALL ZOLTDBConnectionDialogShow(Object dialog, HostString* title);
void PGHOST_CALL ZOLTDBConnectionDialogDelete(Object dialog);

}  // namespace routines
}  // namespace pghost
