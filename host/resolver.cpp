// The resolver: the table of host routines by name.
#include <cstring>
#include <string>
#include <vector>

#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {

namespace {
// Turns a routine name into the address the plugin calls. resolveRoutine first asks the routine
// filter in the runtime state, then scans a fixed list and returns the stored pointer. The pointer
// carries no type, so the caller must cast it back to the exact signature declared in
// host/routines.h.
struct RoutineEntry {
  const char* name;
  void* address;
};

// F is deduced from the routine itself, so an overloaded routine name would fail to compile here
// instead of picking one silently.
template <class F>
void* address(F* function) {
  return reinterpret_cast<void*>(function);
}

const std::vector<RoutineEntry>& routineTable() {
  using namespace routines;
  static const std::vector<RoutineEntry> table = {
      {"RegisterPluginVersion", address(&RegisterPluginVersion)},
      {"PluginMarkSocketUsage", address(&PluginMarkSocketUsage)},
      {"PluginRegisterDBEngine", address(&PluginRegisterDBEngine)},
      {"PluginRegisterDBCursor", address(&PluginRegisterDBCursor)},
      {"PluginRegisterCursorSeek", address(&PluginRegisterCursorSeek)},
      {"PluginRegisterMethod", address(&PluginRegisterMethod)},
      {"PluginRegisterClass", address(&PluginRegisterClass)},
      {"RegisterDataSourceInterface", address(&RegisterDataSourceInterface)},
      {"RegisterDataSource", address(&RegisterDataSource)},
      {"DesignAddDataSource", address(&DesignAddDataSource)},
      {"ZOLTGetJWVersion", address(&ZOLTGetJWVersion)},
      {"ZOLTDBConnectionDialogCreate", address(&ZOLTDBConnectionDialogCreate)},
      {"ZOLTDBConnectionDialogAddField", address(&ZOLTDBConnectionDialogAddField)},
      {"ZOLTDBConnectionDialogShow", address(&ZOLTDBConnectionDialogShow)},
      {"ZOLTDBConnectionDialogDelete", address(&ZOLTDBConnectionDialogDelete)},
      {"ZOLTBuildString", address(&ZOLTBuildString)},
      {"StringGetCString", address(&StringGetCString)},
      {"ZOLTUnlockString", address(&ZOLTUnlockString)},
      {"ZOLTUnlockObject", address(&ZOLTUnlockObject)},
      {"PluginNewInstance", address(&PluginNewInstance)},
      {"socketDirectConnect", address(&socketDirectConnect)},
      {"socketGetEvents", address(&socketGetEvents)},
      {"socketPoll", address(&socketPoll)},
      {"pluginSocketReadAll", address(&pluginSocketReadAll)},
      {"SocketWrite", address(&SocketWrite)},
      {"socketClose", address(&socketClose)},
      {"socketSetCancelKey", address(&socketSetCancelKey)},
      {"socketReportDiagnostic", address(&socketReportDiagnostic)},
      {"socketCopyInData", address(&socketCopyInData)},
      {"socketCopyOutData", address(&socketCopyOutData)},
      {"socketStreamRows", address(&socketStreamRows)},
      {"socketStatementParameters", address(&socketStatementParameters)},
      {"ZOLTConstructDBDatabase", address(&ZOLTConstructDBDatabase)},
      {"ZOLTdbDatabaseFromDBDatabase", address(&ZOLTdbDatabaseFromDBDatabase)},
      {"ZOLTGetDBFromZOLTdbDatabase", address(&ZOLTGetDBFromZOLTdbDatabase)},
      {"ZOLTGetDBHost", address(&ZOLTGetDBHost)},
      {"ZOLTGetDBDatabaseName", address(&ZOLTGetDBDatabaseName)},
      {"ZOLTGetDBUserName", address(&ZOLTGetDBUserName)},
      {"ZOLTGetDBPassword", address(&ZOLTGetDBPassword)},
      {"ZOLTGetDBSettings", address(&ZOLTGetDBSettings)},
      {"ZOLTSetDBStringLiterals", address(&ZOLTSetDBStringLiterals)},
      {"ZOLTSetDBParametersOutOfLine", address(&ZOLTSetDBParametersOutOfLine)},
      {"ZOLTdbCursorFromDBCursor", address(&ZOLTdbCursorFromDBCursor)},
  };
  return table;
}
}  // namespace

void* PGHOST_CALL resolveRoutine(const char* name) {
  if (name == nullptr) return nullptr;
  // The filter is asked on every lookup, before the list is searched. Changing it later affects
  // new lookups only; an address already handed out still works.
  const auto& filter = runtimeState().routineFilter;
  if (filter && !filter(name)) return nullptr;
  // The match is exact and case-sensitive: "socketClose" is found, "SocketClose" gives null.
  for (const RoutineEntry& entry : routineTable())
    if (std::strcmp(entry.name, name) == 0) return entry.address;
  return nullptr;
}

}  // namespace pghost
