// Host routines for database and cursor objects.
#include "host/database_object.h"
#include "host/abi_string.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {
namespace routines {

namespace {
// Wraps the plugin's database and cursor records in host objects and answers questions about them.
// Each database address passes through liveAs first, so a stale one, or one of another kind, gives
// null or no action. The text getters share valueOf, which takes the field as a pointer to member
// and builds a host string from it.
HostString* valueOf(Object database, std::string DatabaseObject::*field) {
  DatabaseObject* db = liveAs<DatabaseObject>(database);
  return db == nullptr ? nullptr : buildString(db->*field);
}
}  // namespace

void PGHOST_CALL ZOLTConstructDBDatabase(Object instance, abi::PluginDatabase* record,
                                         abi::EngineDefinition* engine) {
  // Works on an instance that already exists, whereas ZOLTdbDatabaseFromDBDatabase makes an object
  // for the record.
  if (DatabaseObject* db = liveAs<DatabaseObject>(instance)) db->attach(record, engine);
}

Object PGHOST_CALL ZOLTdbDatabaseFromDBDatabase(abi::PluginDatabase* record,
                                                abi::EngineDefinition* engine) {
  DatabaseObject* db = DatabaseObject::make(record, engine);
  // The object made by a connect keeps the keys it was made with.
  if (db != nullptr && runtimeState().connectSettings != nullptr)
    db->settings = *runtimeState().connectSettings;
  if (db != nullptr) db->stringLiterals = runtimeState().connectingStringLiterals;
  if (db != nullptr) db->valuesOutOfLine = runtimeState().connectingOutOfLine == 1;
  runtimeState().connectingStringLiterals = 0;
  runtimeState().connectingOutOfLine = -1;
  return db;
}

abi::PluginDatabase* PGHOST_CALL ZOLTGetDBFromZOLTdbDatabase(Object database) {
  DatabaseObject* db = liveAs<DatabaseObject>(database);
  return db == nullptr ? nullptr : db->record();
}

HostString* PGHOST_CALL ZOLTGetDBHost(Object database) {
  return valueOf(database, &DatabaseObject::host);
}

HostString* PGHOST_CALL ZOLTGetDBDatabaseName(Object database) {
  return valueOf(database, &DatabaseObject::databaseName);
}

HostString* PGHOST_CALL ZOLTGetDBUserName(Object database) {
  return valueOf(database, &DatabaseObject::userName);
}

HostString* PGHOST_CALL ZOLTGetDBPassword(Object database) {
  return valueOf(database, &DatabaseObject::password);
}

HostString* PGHOST_CALL ZOLTGetDBSettings(Object database) {
  if (database == nullptr) {
    const KeyList* keys = runtimeState().connectSettings;
    return keys == nullptr ? nullptr : buildString(encodeKeyList(withApiDefaults(*keys)));
  }
  DatabaseObject* db = liveAs<DatabaseObject>(database);
  return db == nullptr ? nullptr : buildString(encodeKeyList(withApiDefaults(db->settings)));
}

void PGHOST_CALL ZOLTSetDBStringLiterals(int32_t meaning) {
  RuntimeState& state = runtimeState();
  if (state.callingDatabase != nullptr) state.callingDatabase->stringLiterals = meaning;
  else state.connectingStringLiterals = meaning;
}

Object PGHOST_CALL ZOLTdbCursorFromDBCursor(abi::PluginCursor* cursor,
                                            abi::CursorDefinition* kind) {
  if (cursor == nullptr || kind == nullptr) return nullptr;
  return CursorObject::make(cursor, kind, runtimeState().callingDatabase);
}

}  // namespace routines
}  // namespace pghost
