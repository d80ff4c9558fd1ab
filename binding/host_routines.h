// Binding functions: one per host routine, named as the host names it. Each
// resolves its routine by name on first use (through the resolver the entry
// point stored) and skips the call, answering an empty result, while the host
// has no routine of that name.
#pragma once
#include <cstdint>
#include "binding/host_types.h"
#include "binding/host_records.h"

namespace plugin {

// The resolver slot: set once by the entry point before anything else.
extern Resolver resolverSlot;

// Empties every routine cache (tests load several resolvers in one process).
void resetRoutineCaches();

void PluginMarkSocketUsage();
void PluginRegisterDBEngine(EngineDefinition* engine);
void PluginRegisterDBCursor(CursorDefinition* cursor);
// Not in every host: a routine that makes a row of a cursor of `kind` current
// again (row 0 first), for a host that goes back to a row it has shown.
typedef bool(ZOLT_CALL* CursorSeek)(DBCursor* cursor, int32_t row);
void PluginRegisterCursorSeek(CursorDefinition* kind, CursorSeek seek);
void PluginRegisterMethod(MethodDefinition* method);
void PluginRegisterClass(ClassDefinition* cls);
void RegisterDataSourceInterface(const char* label, void(ZOLT_CALL* callback)());
void RegisterDataSource(const char* kind, HostObject(ZOLT_CALL* opener)(const char* description));
void DesignAddDataSource(const char* name, const char* kind, const char* bytes, int32_t length);
double ZOLTGetJWVersion();
HostObject ZOLTDBConnectionDialogCreate();
void ZOLTDBConnectionDialogAddField(HostObject dialog, HostString* label, HostString* defaultValue,
                                    uint8_t masked);
HostString* ZOLTDBConnectionDialogShow(HostObject dialog, HostString* title);
void ZOLTDBConnectionDialogDelete(HostObject dialog);
HostString* ZOLTBuildString(const char* bytes, int32_t length);
const char* StringGetCString(HostString* s);
void ZOLTUnlockString(HostString* s);
void ZOLTUnlockObject(HostObject object);
HostObject PluginNewInstance(const char* className);
void socketDirectConnect(HostObject socket, HostString* host, int32_t port);
int32_t socketGetEvents(HostObject socket, int32_t zero);
void socketPoll(HostObject socket);
HostString* pluginSocketReadAll(HostObject socket);
void SocketWrite(HostObject socket, HostString* data);
void socketClose(HostObject socket);
// Not in every host: hands the host the backend key of a protocol 3.0
// session so that the host's cancel can send the server's cancel request.
void socketSetCancelKey(HostObject socket, int32_t processId, int32_t secretKey);
// Not in every host: what the server said during the request running on the
// socket, one record per call, in the order it came. kind diagnosticError or
// diagnosticNotice: bytes are the fields as a protocol 3.0 ErrorResponse body
// (code byte, zero-terminated value, ..., closing zero byte), the position
// counted in the text the host gave; diagnosticCompletion: the completion tag,
// zero-terminated. length counts every byte, the last zero included.
void socketReportDiagnostic(HostObject socket, int32_t kind, const char* bytes, int32_t length);
// diagnosticOutcomeUnknown (no bytes): the text went out on a live link that
// broke before its answer came, so what it did is not known.
enum : int32_t {
  diagnosticError = 'E',
  diagnosticNotice = 'N',
  diagnosticCompletion = 'C',
  diagnosticOutcomeUnknown = 'U',
};
// Not in every host: the data of a COPY ... FROM STDIN running on the socket.
// Fills at most capacity bytes of buffer and answers how many, 0 at the end of
// the data, or -1 to give the COPY up with a zero-terminated reason in buffer.
int32_t socketCopyInData(HostObject socket, char* buffer, int32_t capacity);
// Not in every host: bytes of a COPY ... TO STDOUT running on the socket, in
// the order they came (row ends fall anywhere between calls); 0 to go on, -1
// when the host takes no more (the rest is read and dropped).
int32_t socketCopyOutData(HostObject socket, const char* bytes, int32_t length);
// Not in every host: 1 when the select now running on the socket wants its
// rows one at a time as they arrive (a walking cursor), else 0.
int32_t socketStreamRows(HostObject socket);
// Not in every host: the out-of-line form of `text`, the statement the host
// gave for the request running on the socket; 1 with *out filled, 0 when the
// text goes as it is. The record and what it points to stay until the request ends.
int32_t socketStatementParameters(HostObject socket, const char* text, StatementParameters* out);
void ZOLTConstructDBDatabase(HostObject instance, DBDatabase* db, EngineDefinition* engine);
HostObject ZOLTdbDatabaseFromDBDatabase(DBDatabase* db, EngineDefinition* engine);
DBDatabase* ZOLTGetDBFromZOLTdbDatabase(HostObject database);
HostString* ZOLTGetDBHost(HostObject database);
HostString* ZOLTGetDBDatabaseName(HostObject database);
HostString* ZOLTGetDBUserName(HostObject database);
HostString* ZOLTGetDBPassword(HostObject database);
// Not in every host: the connection keys the host settled for `database` (or,
// for null, for the connect it is running), as "key\0value\0..." pairs.
HostString* ZOLTGetDBSettings(HostObject database);
HostObject ZOLTdbCursorFromDBCursor(DBCursor* cursor, CursorDefinition* kind);
// Not in every host: the meaning plain string literals of the calling
// database's connection have now (or, during OpenPostgreSQLDatabase and a data
// source's opener, of the connection whose object the host is about to make).
constexpr int32_t hostLiteralsBackslash = 1;
constexpr int32_t hostLiteralsStandard = 2;
void ZOLTSetDBStringLiterals(int32_t meaning);
// Not in every host: whether the connection just made carries statement values
// out of line (1) or only in the text (0), for the calling database or the one
// the host is about to make, as ZOLTSetDBStringLiterals.
void ZOLTSetDBParametersOutOfLine(int32_t carried);

// True when the host has a routine of that name (asked anew each time).
bool hostOffers(const char* name);

// Text helpers on top of the routines, for every layer above the binding.
// The text of a host string; an empty text for none and while the host has no
// StringGetCString.
const char* hostCString(HostString* s);
// A host string holding the NUL-terminated `text`; null while the host has no
// ZOLTBuildString.
HostString* hostText(const char* text);

// Socket event bits of socketGetEvents.
enum : int32_t { socketConnected = 1, socketBroken = 2, socketDataWaiting = 4 };

}  // namespace plugin
