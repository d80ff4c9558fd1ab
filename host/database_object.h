// Database and cursor objects, and class instances with their plugin data
// block. A cursor keeps its database object alive; closing a database closes
// its open cursors first, so no plugin cursor outlives its plugin database.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "host/diagnostic_log.h"
#include "host/connection_keys.h"
#include "host/runtime_object.h"
#include "host/plugin_abi.h"

namespace pghost {
namespace detail {

class CursorObject;
struct PendingStatement;  // statement_values.cpp

class DatabaseObject : public RuntimeObject {
 public:
  static constexpr Kind objectKind = Kind::Database;
  // A database object served by `engine` with the plugin record `record`.
  static DatabaseObject* make(abi::PluginDatabase* record, abi::EngineDefinition* engine);

  // Ties the object to an engine and its record (ZOLTConstructDBDatabase).
  void attach(abi::PluginDatabase* record, abi::EngineDefinition* engine);
  abi::PluginDatabase* record() const { return record_; }
  abi::EngineDefinition* engine() const { return engine_; }
  bool isOpen() const { return engine_ != nullptr && !closed_; }
  bool isClosed() const { return closed_; }
  // Closes open cursors, then calls the engine's close once. Idempotent.
  void close();

  // Connection values the host program set.
  std::string host, databaseName, userName, password;
  // Every other connection key (sslmode, application_name, a port list, ...),
  // handed to the plugin by ZOLTGetDBSettings.
  KeyList settings;
  // Why the settings cannot make a connection (a service PGSERVICE names that
  // no file defines); a connect fails with it. "" when they can.
  std::string settingsError;
  // The meaning of plain literals on the connection now, as the plugin last
  // told it: 0 not told (no connection yet), 1 backslash, 2 standard.
  int32_t stringLiterals = 0;
  // Why the last request could not reach the engine ("" when it did).
  std::string hostError;
  bool throwOnError = false;  // the API's throwing style (Database::setThrowOnError)
  DiagnosticLog diagnostics;  // what the server said during the last request
  // Where a running copyIn takes its data and a running copyOut puts its
  // bytes (Database::copyIn, copyOut); empty outside them, when the plugin's
  // COPY asks fail.
  std::function<int64_t(char* buffer, size_t size)> copySource;
  std::function<bool(const char* bytes, size_t size)> copySink;
  // A Database::stream select is running: the plugin hands its rows one at a time.
  bool streamRows = false;
  // Requests that reached the engine so far: a walk on the protocol's rows
  // sees from it that another request ended it.
  uint64_t requests = 0;
  // Walks by a cursor open now, which name their cursors apart.
  int32_t cursorWalks = 0;
  // The outcome a walk's failure left, kept over the statements that tidy up
  // after it (CLOSE, ROLLBACK) until the next request.
  struct HeldOutcome {
    int32_t code = 0;
    std::string text;
  };
  std::optional<HeldOutcome> held;
  // Whether the connection carries statement values out of line, as the
  // plugin last told it (the direct path does; pggate's does not).
  bool valuesOutOfLine = false;
  // The statement of the running request whose values go beside its text;
  // null outside Database's requests with values.
  const PendingStatement* pendingStatement = nullptr;

  void addCursor(CursorObject* cursor) { cursors_.push_back(cursor); }
  void removeCursor(CursorObject* cursor);

 protected:
  DatabaseObject() : RuntimeObject(Kind::Database) {}
  ~DatabaseObject() override;
  void finish() override { close(); }

 private:
  abi::PluginDatabase* record_ = nullptr;
  abi::EngineDefinition* engine_ = nullptr;
  bool closed_ = false;
  std::vector<CursorObject*> cursors_;  // open cursors, not owned
};

// An instance of a registered class: a database object whose allocation also
// holds the class's zero-filled data block at the class's instanceDataOffset.
class ClassInstance : public DatabaseObject {
 public:
  // Distance from an instance's address to its data block, for every class.
  static int32_t dataOffset();
  // Makes an instance and runs the class constructor; null when out of memory.
  static ClassInstance* make(abi::ClassDefinition* cls);
  abi::ClassDefinition* classDefinition() const { return class_; }
  void* data() { return reinterpret_cast<char*>(this) + dataOffset(); }
  abi::PropertyDefinition* property(const std::string& name) const;
  abi::MethodDefinition* method(const std::string& name) const;

 protected:
  void destroy() override;

 private:
  explicit ClassInstance(abi::ClassDefinition* cls) : class_(cls) {}
  abi::ClassDefinition* class_;
};

class CursorObject : public RuntimeObject {
 public:
  static constexpr Kind objectKind = Kind::Cursor;
  // A cursor object for a plugin cursor of `kind`; it holds a reference to
  // `database` (may be null) until it is freed.
  static CursorObject* make(abi::PluginCursor* record, abi::CursorDefinition* kind,
                            DatabaseObject* database);
  abi::PluginCursor* record() const { return record_; }
  abi::CursorDefinition* definition() const { return kind_; }
  DatabaseObject* database() const { return database_; }
  bool isOpen() const { return !closed_; }
  // Calls the kind's close once. Idempotent.
  void close();

 protected:
  void finish() override;

 private:
  CursorObject() : RuntimeObject(Kind::Cursor) {}
  abi::PluginCursor* record_ = nullptr;
  abi::CursorDefinition* kind_ = nullptr;
  DatabaseObject* database_ = nullptr;
  bool closed_ = false;
};

}  // namespace detail

using detail::ClassInstance;
using detail::CursorObject;
using detail::DatabaseObject;

// The declared name of a method ("Connect" of "Connect() as boolean").
std::string methodName(const char* declaration);

}  // namespace pghost
