// The process-wide state of the runtime: what the plugin registered and the
// settings the host program chose. The resolver hands out plain functions,
// so the routines reach this state through one process-wide record.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "host/connection_keys.h"
#include "host/pghost.h"
#include "host/plugin_abi.h"

namespace pghost {

namespace detail {
class DatabaseObject;
}
using detail::DatabaseObject;

struct RegisteredInterface {
  std::string label;
  abi::DataSourceInterface callback;
};

struct RegisteredOpener {
  std::string kind;
  abi::DataSourceOpener opener;
};

struct Registry {
  int32_t pluginVersion = -1;  // -1 until RegisterPluginVersion ran
  bool usesSockets = false;
  std::vector<abi::EngineDefinition*> engines;
  std::vector<abi::CursorDefinition*> cursors;
  // Cursor kinds whose rows can be made current again, with their routine.
  std::vector<std::pair<abi::CursorDefinition*, abi::CursorSeek>> seeks;
  std::vector<abi::MethodDefinition*> methods;
  std::vector<abi::ClassDefinition*> classes;
  std::vector<RegisteredInterface> interfaces;
  std::vector<RegisteredOpener> openers;
  // Every registration call in order ("RegisterPluginVersion 6", "PluginRegisterClass
  // PostgreSQLDatabase", ...), for tests of the entry sequence.
  std::vector<std::string> log;
};

enum class DialogMode { Terminal, Answers, Callback };

struct Settings {
  double hostVersion = 5.5;
  std::chrono::milliseconds readTimeout{0};                     // 0: no limit
  std::chrono::milliseconds loginTimeout{defaultLoginTimeout};  // 0: no limit
  DialogMode dialogMode = DialogMode::Terminal;
  std::vector<std::string> dialogAnswers;
  DialogCallback dialogCallback;
  int terminalInput = 0;
  int terminalOutput = 2;
  std::string dataSourceFolder;  // empty: the default folder
};

// What DesignAddDataSource did during the last dialog run.
struct DesignOutcome {
  bool added = false;
  std::string name;
  std::string error;
};

struct RuntimeState {
  Registry registry;
  Settings settings;
  std::function<bool(const char*)> routineFilter;  // empty: every routine
  // The database an engine callback runs for: cursors made meanwhile keep it alive.
  DatabaseObject* callingDatabase = nullptr;
  DesignOutcome lastDesign;
  // While OpenPostgreSQLDatabase or a data source's opener runs: the keys of
  // that connect, which ZOLTGetDBSettings answers for no database object.
  const KeyList* connectSettings = nullptr;
  // The literal meaning the plugin told during such a connect, before the
  // object it makes exists (0: none told).
  int32_t connectingStringLiterals = 0;
  // Whether that connection carries statement values out of line (-1: not told).
  int32_t connectingOutOfLine = -1;
  // While a connect runs: when its login must be over (default: none), and
  // whether a socket broke because that time passed.
  std::chrono::steady_clock::time_point loginDeadline{};
  bool loginTimedOut = false;
  // Whether a socket broke because its server sent nothing for the read
  // timeout (cleared by the next connect).
  bool readTimedOut = false;
};

RuntimeState& runtimeState();

// Makes `database` the calling database for the guard's lifetime.
class CallingDatabase {
 public:
  explicit CallingDatabase(DatabaseObject* database) : saved_(runtimeState().callingDatabase) {
    runtimeState().callingDatabase = database;
  }
  ~CallingDatabase() { runtimeState().callingDatabase = saved_; }
  CallingDatabase(const CallingDatabase&) = delete;
  CallingDatabase& operator=(const CallingDatabase&) = delete;

 private:
  DatabaseObject* saved_;
};

// Makes `keys` the settings of the connect the plugin runs during the guard's
// lifetime (the connect that has no database object yet).
class ConnectSettings {
 public:
  explicit ConnectSettings(const KeyList* keys) : saved_(runtimeState().connectSettings) {
    runtimeState().connectSettings = keys;
  }
  ~ConnectSettings() { runtimeState().connectSettings = saved_; }
  ConnectSettings(const ConnectSettings&) = delete;
  ConnectSettings& operator=(const ConnectSettings&) = delete;

 private:
  const KeyList* saved_;
};

// Gives every socket the plugin uses during the guard's lifetime the login
// limit: startup and authentication together end by then. Connects do not nest.
class LoginWindow {
 public:
  LoginWindow() {
    RuntimeState& state = runtimeState();
    state.loginTimedOut = false;
    state.readTimedOut = false;
    std::chrono::milliseconds limit = state.settings.loginTimeout;
    state.loginDeadline = limit.count() > 0 ? std::chrono::steady_clock::now() + limit
                                            : std::chrono::steady_clock::time_point();
  }
  ~LoginWindow() { runtimeState().loginDeadline = std::chrono::steady_clock::time_point(); }
  LoginWindow(const LoginWindow&) = delete;
  LoginWindow& operator=(const LoginWindow&) = delete;
};

}  // namespace pghost
