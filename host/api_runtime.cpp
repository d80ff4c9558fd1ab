// The runtime handle: loading the plugin, settings, making database objects,
// and data sources.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/database_object.h"
#include "host/datasource_settings.h"
#include "host/datasource_store.h"
#include "host/abi_string.h"
#include "host/pghost.h"
#include "host/plain_text.h"
#include "host/routines.h"
#include "host/request_cancel.h"
#include "host/runtime_state.h"

namespace pghost {

namespace {
using detail::lowered;
using detail::wipe;
constexpr char postgresClass[] = "PostgreSQLDatabase";
constexpr char openDatabaseMethod[] = "OpenPostgreSQLDatabase";
// The kind of data source the plugin registers; its descriptions may carry keys.
constexpr char postgresKind[] = "postgresql";

Runtime*& loadedRuntime() {
  static Runtime* runtime = nullptr;
  return runtime;
}

void setError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// The parameter types and the result type of a declaration such as
// "Open(host as string, port as integer) As Database", all lower case.
struct Signature {
  std::vector<std::string> parameters;
  std::string result;
};

Signature parseSignature(const std::string& declaration) {
  Signature s;
  std::string text = lowered(declaration);
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return s;
  auto typeAfterAs = [](const std::string& part) {
    size_t as = part.rfind(" as ");
    std::string type = as == std::string::npos ? std::string() : part.substr(as + 4);
    type.erase(0, type.find_first_not_of(' '));
    type.erase(type.find_last_not_of(' ') + 1);
    return type;
  };
  std::string inside = text.substr(open + 1, close - open - 1);
  if (inside.find_first_not_of(' ') != std::string::npos) {
    size_t start = 0;
    for (;;) {
      size_t comma = inside.find(',', start);
      s.parameters.push_back(typeAfterAs(" " + inside.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  s.result = typeAfterAs(text.substr(close + 1));
  return s;
}

abi::ClassDefinition* findClass(const std::string& name) {
  for (abi::ClassDefinition* cls : runtimeState().registry.classes)
    if (cls->className != nullptr && name == cls->className) return cls;
  return nullptr;
}

abi::MethodDefinition* findMethod(const std::string& name) {
  for (abi::MethodDefinition* m : runtimeState().registry.methods)
    if (m->declaration != nullptr && methodName(m->declaration) == name) return m;
  return nullptr;
}

DataSourceStore store() {
  return DataSourceStore(DataSourceStore::chosenFolder(runtimeState().settings.dataSourceFolder));
}
}  // namespace

Runtime* Runtime::load(const std::string& pluginPath, std::string* error) {
  LoadOptions options;
  options.pluginPath = pluginPath;
  return load(options, error);
}

Runtime* Runtime::load(const LoadOptions& options, std::string* error) {
  if (loadedRuntime() != nullptr) return loadedRuntime();
  std::string path = options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
#if defined(_WIN32)
  HMODULE library = ::LoadLibraryA(path.c_str());
  if (library == nullptr) {
    setError(error, "cannot load the plugin " + path + ": Windows error " +
                        std::to_string(::GetLastError()));
    return nullptr;
  }
  void* entry = reinterpret_cast<void*>(::GetProcAddress(library, abi::entryPointName));
  if (entry == nullptr) {
    ::FreeLibrary(library);
#else
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    setError(error,
             "cannot load the plugin " + path + ": " + (why != nullptr ? why : "unknown error"));
    return nullptr;
  }
  void* entry = ::dlsym(library, abi::entryPointName);
  if (entry == nullptr) {
    ::dlclose(library);
#endif
    setError(error, "the plugin " + path + " has no entry point " + abi::entryPointName);
    return nullptr;
  }
  runtimeState().routineFilter = options.routineFilter;
  // The plugin keeps our routine addresses and has no unload step, so the
  // library stays loaded and the runtime lives until the process ends.
  loadedRuntime() = new Runtime(path);
  reinterpret_cast<abi::EntryPoint>(entry)(&resolveRoutine);
  return loadedRuntime();
}

void Runtime::setHostVersion(double version) { runtimeState().settings.hostVersion = version; }
double Runtime::hostVersion() const { return runtimeState().settings.hostVersion; }

void Runtime::setReadTimeout(std::chrono::milliseconds timeout) {
  runtimeState().settings.readTimeout =
      timeout.count() > 0 ? timeout : std::chrono::milliseconds(0);
}
std::chrono::milliseconds Runtime::readTimeout() const {
  return runtimeState().settings.readTimeout;
}

void Runtime::setLoginTimeout(std::chrono::milliseconds timeout) {
  runtimeState().settings.loginTimeout =
      timeout.count() > 0 ? timeout : std::chrono::milliseconds(0);
}
std::chrono::milliseconds Runtime::loginTimeout() const {
  return runtimeState().settings.loginTimeout;
}
bool Runtime::loginTimedOut() const { return runtimeState().loginTimedOut; }
bool Runtime::readTimedOut() const { return runtimeState().readTimedOut; }

void Runtime::setDialogAnswers(const std::vector<std::string>& answers) {
  Settings& s = runtimeState().settings;
  s.dialogMode = DialogMode::Answers;
  s.dialogAnswers = answers;
}

void Runtime::setDialogCallback(DialogCallback callback) {
  Settings& s = runtimeState().settings;
  s.dialogMode = DialogMode::Callback;
  s.dialogCallback = std::move(callback);
}

void Runtime::useTerminalDialog(int inputFd, int outputFd) {
  Settings& s = runtimeState().settings;
  s.dialogMode = DialogMode::Terminal;
  s.terminalInput = inputFd;
  s.terminalOutput = outputFd;
}

void Runtime::setDataSourceFolder(const std::string& folder) {
  runtimeState().settings.dataSourceFolder = folder;
}

std::string Runtime::dataSourceFolder() const { return store().folder(); }

Database Runtime::newPostgreSQLDatabase(std::string* error) {
  Database db = newDatabaseInstance(postgresClass, error);
  db.useEnvironment();
  return db;
}

Database Runtime::newDatabaseInstance(const std::string& className, std::string* error) {
  abi::ClassDefinition* cls = findClass(className);
  if (cls == nullptr) {
    setError(error, "the plugin registered no class " + className);
    return Database();
  }
  ClassInstance* instance = ClassInstance::make(cls);
  if (instance == nullptr) {
    setError(error, "out of memory making a " + className + " object");
    return Database();
  }
  return Database(instance);
}

Database Runtime::openPostgreSQLDatabase(
    const std::string& host, int32_t port, const std::string& database, const std::string& user,
    const std::string& password, std::string* error,
    const std::vector<std::pair<std::string, std::string>>& settings) {
  abi::MethodDefinition* m = findMethod(openDatabaseMethod);
  if (m == nullptr || m->function == nullptr) {
    setError(error, std::string("the plugin registered no method ") + openDatabaseMethod);
    return Database();
  }
  Signature s = parseSignature(m->declaration);
  const std::vector<std::string> expected = {"string", "integer", "string", "string", "string"};
  if (s.parameters != expected || s.result != "database") {
    setError(error,
             std::string("cannot call ") + openDatabaseMethod + " as declared: " + m->declaration);
    return Database();
  }
  KeyList keys = environmentKeys();
  for (const auto& [key, value] : settings) {
    // The five values are the arguments; every other key rides along.
    if (findConnectionKeyword(key) == nullptr || (isOriginalKey(key) && key != "port")) {
      setError(error, "invalid connection option \"" + key + "\"");
      return Database();
    }
    setKey(keys, key, value);
  }
  StringRef h(host), d(database), u(user), p(password);
  ConnectSettings connecting(&keys);
  LoginWindow login;
  abi::Object made = reinterpret_cast<abi::OpenDatabaseMethod>(m->function)(h.get(), port, d.get(),
                                                                            u.get(), p.get());
  DatabaseObject* db = liveAs<DatabaseObject>(made);
  if (db == nullptr) {
    setError(error, std::string(openDatabaseMethod) + " made no connection");
    return Database();
  }
  db->host = host;
  db->databaseName = database;
  db->userName = user;
  db->password = password;
  return Database(db);
}

DataSourceResult Runtime::newDataSourceDialog() {
  DataSourceResult result;
  const auto& interfaces = runtimeState().registry.interfaces;
  if (interfaces.empty()) {
    result.error = "the plugin registered no data-source interface";
    return result;
  }
  runtimeState().lastDesign = DesignOutcome();
  interfaces.front().callback();
  DesignOutcome& outcome = runtimeState().lastDesign;
  result.added = outcome.added;
  result.error = outcome.error;
  if (outcome.added || !outcome.error.empty()) result.name = outcome.name;
  outcome = DesignOutcome();
  return result;
}

std::vector<DataSourceInfo> Runtime::dataSources(std::string* error) const {
  return store().list(error);
}

Database Runtime::openDataSource(const std::string& name, std::string* error) {
  DataSourceInfo found;
  std::string description;
  std::string why;
  if (!store().readForOpener(name, &found, &description, &why)) {
    setError(error, why);
    return Database();
  }
  const auto& openers = runtimeState().registry.openers;
  auto opener = std::find_if(openers.begin(), openers.end(),
                             [&](const RegisteredOpener& o) { return o.kind == found.kind; });
  if (opener == openers.end()) {
    wipe(description);
    setError(error, "no opener is registered for data sources of kind '" + found.kind + "'");
    return Database();
  }
  abi::Object made = nullptr;
  {
    // The data source's own keys come over the environment's.
    KeyList keys = environmentKeys();
    if (found.kind == postgresKind)
      for (const auto& [key, value] : descriptionKeys(description)) setKey(keys, key, value);
    ConnectSettings settings(&keys);
    LoginWindow login;
    made = opener->opener(description.c_str());
  }
  DatabaseObject* db = liveAs<DatabaseObject>(made);
  if (db == nullptr) {
    // The opener answers no text: the reason is found from the stored fields.
    std::string reason =
        found.kind == postgresKind ? whyNotOpened(description) : "no connection was made";
    wipe(description);
    setError(error, "data source '" + name + "' could not be opened: " + reason);
    return Database();
  }
  wipe(description);
  return Database(db);
}

std::string Runtime::whyNotOpened(const std::string& description) {
  // Host, port, database, user and password, each ended by a zero byte.
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < 5 && start <= description.size()) {
    size_t end = description.find('\0', start);
    if (end == std::string::npos) end = description.size();
    fields.push_back(description.substr(start, end - start));
    start = end + 1;
  }
  fields.resize(5);
  const char* names[] = {"server", "port", "database", "user"};
  for (int i = 0; i < 4; ++i) {
    if (fields[static_cast<size_t>(i)].empty()) return std::string("it names no ") + names[i];
  }
  char* end = nullptr;
  long port = std::strtol(fields[1].c_str(), &end, 10);
  if (end == fields[1].c_str() || *end != 0 || port < 1 || port > 65535)
    return "its port \"" + fields[1] + "\" is no port number";
  // The same login once more through a database object, for the text it leaves.
  Database probe = newPostgreSQLDatabase();
  if (!probe) return "no connection was made";
  probe.setHost(fields[0]);
  probe.setPort(static_cast<int32_t>(port));
  probe.setDatabaseName(fields[2]);
  probe.setUserName(fields[3]);
  probe.setPassword(fields[4]);
  for (const auto& [key, value] : descriptionKeys(description)) probe.setSetting(key, value);
  wipe(fields[4]);
  bool connected = false;
  {
    LoginWindow login;
    connected = probe.connect();
  }
  std::string text = probe.errorMessage();
  probe.setPassword("");
  if (connected) return "the opener failed, though a login with its fields works now";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "no connection was made" : text;
}

std::vector<std::string> Runtime::classNames() const {
  std::vector<std::string> names;
  for (abi::ClassDefinition* cls : runtimeState().registry.classes)
    names.push_back(cls->className != nullptr ? cls->className : "");
  return names;
}

std::vector<std::string> Runtime::globalMethodDeclarations() const {
  std::vector<std::string> declarations;
  for (abi::MethodDefinition* m : runtimeState().registry.methods)
    declarations.push_back(m->declaration != nullptr ? m->declaration : "");
  return declarations;
}

bool Runtime::setDataSourceSettings(const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& keys,
                                    std::string* error) {
  DataSourceInfo found;
  std::string description, why;
  if (!store().read(name, postgresKind, &found, &description, &why)) {
    setError(error, why);
    return false;
  }
  KeyList list;
  for (const auto& [key, value] : keys) {
    if (findConnectionKeyword(key) == nullptr || isOriginalKey(key)) {
      wipe(description);
      setError(error, "\"" + key + "\" is no key a data source keeps beside its dialog fields");
      return false;
    }
    setKey(list, key, value);
  }
  std::string stored = withDescriptionKeys(description, list);
  wipe(description);
  const bool ok = store().add(name, postgresKind, stored, &why);
  wipe(stored);
  if (!ok) setError(error, why);
  return ok;
}

std::vector<std::pair<std::string, std::string>> Runtime::dataSourceSettings(
    const std::string& name, std::string* error) const {
  DataSourceInfo found;
  std::string description, why;
  if (!store().read(name, postgresKind, &found, &description, &why)) {
    setError(error, why);
    return {};
  }
  KeyList keys = descriptionKeys(description);
  wipe(description);
  return keys;
}

bool Runtime::cancelRunningRequest() noexcept { return cancel::requestCancel(); }
void Runtime::cancelDialog() noexcept { cancel::requestDialogCancel(); }

}  // namespace pghost
