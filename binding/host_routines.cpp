// Binding functions of the host routines. Each owns a one-word cache that goes
// from null to the routine's address on the first call the resolver answers.
#include "binding/host_routines.h"

#include <cstring>

namespace plugin {

// Routes each host call through a pointer looked up by name. The two macros generate the
// functions: each passes its own static cache to bind, casts the address it gets back to its exact
// signature and calls it, or falls through to its empty result when the address is null. Nothing
// reaches the host until the entry point has stored a resolver in this slot; earlier calls are
// skipped and leave their caches null, so a later call looks the name up again. The text helpers
// at the end build on these functions and inherit their null results.
Resolver resolverSlot = nullptr;

namespace {

// Caches filled so far, so that tests can empty them again. Each cache is
// listed once: only its first successful lookup adds it.
constexpr int maxRoutines = 64;
// Holds the addresses of the caches, not of the routines. The caches are function-local statics,
// so these pointers stay valid for the whole run.
void** filledCaches[maxRoutines];
int filledCount = 0;

// Looks the routine up while its cache is empty; answers the cached address.
void* bind(void*& cache, const char* name) {
  // A failed lookup isn't remembered: the cache stays null, and the resolver is asked again on
  // every call until it answers.
  if (cache == nullptr && resolverSlot != nullptr) {
    cache = resolverSlot(name);
    // Past 64 entries a cache would still be filled and used, but resetRoutineCaches could no
    // longer empty it. The 42 bindings below fit; raise maxRoutines before they outgrow it.
    if (cache != nullptr && filledCount < maxRoutines) filledCaches[filledCount++] = &cache;
  }
  return cache;
}

}  // namespace

// Needed after a change of resolverSlot, because bind never consults the resolver again for a
// filled cache. The slot itself is left as it is.
void resetRoutineCaches() {
  for (int i = 0; i < filledCount; ++i) *filledCaches[i] = nullptr;
  // Restarts the list at index 0; otherwise refilled caches would be listed a second time and use
  // up the array.
  filledCount = 0;
}

// One binding function: routine name, result type, empty result, parameters, argument names.
#define HOST_ROUTINE(NAME, RESULT, EMPTY, PARAMS, ARGS)                                     \
  RESULT NAME PARAMS {                                                                      \
    static void* cache = nullptr;                                                           \
    typedef RESULT(ZOLT_CALL* Routine) PARAMS;                                              \
    if (void* address = bind(cache, #NAME)) return reinterpret_cast<Routine>(address) ARGS; \
    return EMPTY;                                                                           \
  }
// The form for routines without a result: a missing routine makes the call do nothing, and the
// caller gets no sign of it. #NAME turns the function's name into the lookup string, so renaming a
// function changes which routine is sought. PARAMS and ARGS come in parentheses so that their
// commas don't split the macro arguments.
#define HOST_PROCEDURE(NAME, PARAMS, ARGS)                                           \
  void NAME PARAMS {                                                                 \
    static void* cache = nullptr;                                                    \
    typedef void(ZOLT_CALL * Routine) PARAMS;                                        \
    if (void* address = bind(cache, #NAME)) reinterpret_cast<Routine>(address) ARGS; \
  }

// Parameter lists must match the header's, or the definition becomes a separate overload and the
// declared function stays undefined. Empty results are chosen by meaning: socketCopyInData gives
// -1 to give the COPY up, since 0 would pass for the end of the data.
HOST_PROCEDURE(PluginMarkSocketUsage, (), ())
HOST_PROCEDURE(PluginRegisterDBEngine, (EngineDefinition * engine), (engine))
HOST_PROCEDURE(PluginRegisterDBCursor, (CursorDefinition * cursor), (cursor))
HOST_PROCEDURE(PluginRegisterCursorSeek, (CursorDefinition * kind, CursorSeek seek), (kind, seek))
HOST_PROCEDURE(PluginRegisterMethod, (MethodDefinition * method), (method))
HOST_PROCEDURE(PluginRegisterClass, (ClassDefinition * cls), (cls))
HOST_PROCEDURE(RegisterDataSourceInterface, (const char* label, void(ZOLT_CALL* callback)()),
               (label, callback))
HOST_PROCEDURE(RegisterDataSource,
               (const char* kind, HostObject(ZOLT_CALL* opener)(const char* description)),
               (kind, opener))
HOST_PROCEDURE(DesignAddDataSource,
               (const char* name, const char* kind, const char* bytes, int32_t length),
               (name, kind, bytes, length))
HOST_ROUTINE(ZOLTGetJWVersion, double, 0.0, (), ())
HOST_ROUTINE(ZOLTDBConnectionDialogCreate, HostObject, nullptr, (), ())
HOST_PROCEDURE(ZOLTDBConnectionDialogAddField,
               (HostObject dialog, HostString* label, HostString* defaultValue, uint8_t masked),
               (dialog, label, defaultValue, masked))
HOST_ROUTINE(ZOLTDBConnectionDialogShow, HostString*, nullptr,
             (HostObject dialog, HostString* title), (dialog, title))
HOST_PROCEDURE(ZOLTDBConnectionDialogDelete, (HostObject dialog), (dialog))
HOST_ROUTINE(ZOLTBuildString, HostString*, nullptr, (const char* bytes, int32_t length),
             (bytes, length))
HOST_ROUTINE(StringGetCString, const char*, nullptr, (HostString * s), (s))
HOST_PROCEDURE(ZOLTUnlockString, (HostString * s), (s))
HOST_PROCEDURE(ZOLTUnlockObject, (HostObject object), (object))
HOST_ROUTINE(PluginNewInstance, HostObject, nullptr, (const char* className), (className))
HOST_PROCEDURE(socketDirectConnect, (HostObject socket, HostString* host, int32_t port),
               (socket, host, port))
HOST_ROUTINE(socketGetEvents, int32_t, 0, (HostObject socket, int32_t zero), (socket, zero))
HOST_PROCEDURE(socketPoll, (HostObject socket), (socket))
HOST_ROUTINE(pluginSocketReadAll, HostString*, nullptr, (HostObject socket), (socket))
HOST_PROCEDURE(SocketWrite, (HostObject socket, HostString* data), (socket, data))
HOST_PROCEDURE(socketClose, (HostObject socket), (socket))
HOST_PROCEDURE(socketSetCancelKey, (HostObject socket, int32_t processId, int32_t secretKey),
               (socket, processId, secretKey))
HOST_PROCEDURE(socketReportDiagnostic,
               (HostObject socket, int32_t kind, const char* bytes, int32_t length),
               (socket, kind, bytes, length))
HOST_ROUTINE(socketCopyInData, int32_t, -1, (HostObject socket, char* buffer, int32_t capacity),
             (socket, buffer, capacity))
HOST_ROUTINE(socketCopyOutData, int32_t, -1, (HostObject socket, const char* bytes, int32_t length),
             (socket, bytes, length))
HOST_ROUTINE(socketStreamRows, int32_t, 0, (HostObject socket), (socket))
HOST_ROUTINE(socketStatementParameters, int32_t, 0,
             (HostObject socket, const char* text, StatementParameters* out), (socket, text, out))
HOST_PROCEDURE(ZOLTConstructDBDatabase,
               (HostObject instance, DBDatabase* db, EngineDefinition* engine),
               (instance, db, engine))
HOST_ROUTINE(ZOLTdbDatabaseFromDBDatabase, HostObject, nullptr,
             (DBDatabase * db, EngineDefinition* engine), (db, engine))
HOST_ROUTINE(ZOLTGetDBFromZOLTdbDatabase, DBDatabase*, nullptr, (HostObject database), (database))
HOST_ROUTINE(ZOLTGetDBHost, HostString*, nullptr, (HostObject database), (database))
HOST_ROUTINE(ZOLTGetDBDatabaseName, HostString*, nullptr, (HostObject database), (database))
HOST_ROUTINE(ZOLTGetDBUserName, HostString*, nullptr, (HostObject database), (database))
HOST_ROUTINE(ZOLTGetDBPassword, HostString*, nullptr, (HostObject database), (database))
HOST_ROUTINE(ZOLTGetDBSettings, HostString*, nullptr, (HostObject database), (database))
HOST_ROUTINE(ZOLTdbCursorFromDBCursor, HostObject, nullptr,
             (DBCursor * cursor, CursorDefinition* kind), (cursor, kind))
HOST_PROCEDURE(ZOLTSetDBStringLiterals, (int32_t meaning), (meaning))
HOST_PROCEDURE(ZOLTSetDBParametersOutOfLine, (int32_t carried), (carried))

#undef HOST_ROUTINE
#undef HOST_PROCEDURE

bool hostOffers(const char* name) {
  // Bypasses the caches, so it neither fills one nor reports a routine remembered from an earlier
  // resolver.
  return resolverSlot != nullptr && resolverSlot(name) != nullptr;
}

// Never answers null: a null string, a missing routine and a null answer from the host all end as
// the empty text.
const char* hostCString(HostString* s) {
  const char* text = s != nullptr ? StringGetCString(s) : nullptr;
  return text != nullptr ? text : "";
}

// `text` must not be null, since strlen reads it at once; the connection dialog checks its
// optional defaults first. The length leaves out the final NUL: "5432" is passed with length 4.
HostString* hostText(const char* text) {
  return ZOLTBuildString(text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace plugin
