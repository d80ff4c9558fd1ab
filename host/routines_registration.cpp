// Host routines through which the plugin announces itself, and the design-time
// data-source routine.
#if defined(_WIN32)
#include <io.h>
// As a macro this also rewrites the qualified call ::isatty below, which becomes ::_isatty.
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <string>

#include "host/database_object.h"
#include "host/datasource_store.h"
#include "host/routines.h"
#include "host/dialog.h"
#include "host/runtime_state.h"

namespace pghost {
namespace routines {

namespace {
// Records what the plugin announces in the process-wide registry, and stores data sources at
// design time. Each registration call adds a log line, even when a null argument means nothing
// else is kept. Definitions are held as the plugin's own pointers, so they must stay valid as long
// as the registry is used, while names are copied. DesignAddDataSource bypasses the registry and
// reports through lastDesign.
Registry& registry() { return runtimeState().registry; }

// Building a std::string from a null pointer is undefined, so plugin text that may be null goes
// through here.
std::string textOrEmpty(const char* text) { return text == nullptr ? std::string() : text; }

// Compares addresses, not contents: registering one record twice keeps one entry, but two equal
// records at different addresses both stay. The order of first registration is kept.
template <class T>
void keepOnce(std::vector<T*>& list, T* record) {
  if (record != nullptr && std::find(list.begin(), list.end(), record) == list.end())
    list.push_back(record);
}
}  // namespace

void PGHOST_CALL RegisterPluginVersion(int32_t version) {
  registry().pluginVersion = version;
  registry().log.push_back("RegisterPluginVersion " + std::to_string(version));
}

void PGHOST_CALL PluginMarkSocketUsage() {
  registry().usesSockets = true;
  registry().log.push_back("PluginMarkSocketUsage");
}

void PGHOST_CALL PluginRegisterDBEngine(abi::EngineDefinition* engine) {
  keepOnce(registry().engines, engine);
  registry().log.push_back("PluginRegisterDBEngine");
}

void PGHOST_CALL PluginRegisterDBCursor(abi::CursorDefinition* cursor) {
  keepOnce(registry().cursors, cursor);
  registry().log.push_back("PluginRegisterDBCursor");
}

void PGHOST_CALL PluginRegisterCursorSeek(abi::CursorDefinition* kind, abi::CursorSeek seek) {
  if (kind != nullptr && seek != nullptr) registry().seeks.emplace_back(kind, seek);
  registry().log.push_back("PluginRegisterCursorSeek");
}

void PGHOST_CALL PluginRegisterMethod(abi::MethodDefinition* method) {
  keepOnce(registry().methods, method);
  registry().log.push_back("PluginRegisterMethod " +
                           (method != nullptr && method->declaration != nullptr
                                ? methodName(method->declaration)
                                : std::string()));
}

void PGHOST_CALL PluginRegisterClass(abi::ClassDefinition* cls) {
  // The offset is written into the plugin's own record, again on a repeated call, though the list
  // takes the class once.
  if (cls != nullptr) {
    // Every class keeps its data block at the same distance from the instance.
    cls->instanceDataOffset = ClassInstance::dataOffset();
    keepOnce(registry().classes, cls);
  }
  registry().log.push_back("PluginRegisterClass " +
                           textOrEmpty(cls != nullptr ? cls->className : nullptr));
}

void PGHOST_CALL RegisterDataSourceInterface(const char* label, abi::DataSourceInterface callback) {
  // Interfaces are not checked for duplicates, so registering the same label twice leaves two
  // entries.
  if (callback != nullptr) registry().interfaces.push_back({textOrEmpty(label), callback});
  registry().log.push_back("RegisterDataSourceInterface " + textOrEmpty(label));
}

void PGHOST_CALL RegisterDataSource(const char* kind, abi::DataSourceOpener opener) {
  if (opener != nullptr) {
    auto& openers = registry().openers;
    std::string name = textOrEmpty(kind);
    auto same = std::find_if(openers.begin(), openers.end(),
                             [&](const RegisteredOpener& o) { return o.kind == name; });
    if (same != openers.end()) same->opener = opener;
    else openers.push_back({name, opener});
  }
  registry().log.push_back("RegisterDataSource " + textOrEmpty(kind));
}

void PGHOST_CALL DesignAddDataSource(const char* name, const char* kind, const char* bytes,
                                     int32_t length) {
  DesignOutcome& outcome = runtimeState().lastDesign;
  outcome = DesignOutcome();
  outcome.name = textOrEmpty(name);
  if (length < 0 || (length > 0 && bytes == nullptr)) {
    outcome.error = "the data-source description is malformed";
    return;
  }
  const Settings& settings = runtimeState().settings;
  DataSourceStore store(DataSourceStore::chosenFolder(settings.dataSourceFolder));
  std::string description(bytes == nullptr ? "" : bytes, static_cast<size_t>(length));
  // An existing data source is replaced only when a person at the terminal
  // says so; scripted answers and callbacks never replace one.
  std::string listError;
  for (const DataSourceInfo& existing : store.list(&listError)) {
    if (existing.name != outcome.name || existing.kind != textOrEmpty(kind)) continue;
    bool replace =
        settings.dialogMode == DialogMode::Terminal && ::isatty(settings.terminalInput) == 1 &&
        confirmOnTerminal("A data source named \"" + outcome.name + "\" exists. Replace it?",
                          settings.terminalInput, settings.terminalOutput);
    if (!replace) {
      outcome.error = "a data source named \"" + outcome.name + "\" exists; it was not replaced";
      return;
    }
    break;
  }
  outcome.added = store.add(outcome.name, textOrEmpty(kind), description, &outcome.error);
}

double PGHOST_CALL ZOLTGetJWVersion() { return runtimeState().settings.hostVersion; }

}  // namespace routines
}  // namespace pghost
