// Class constructor and the Port property of PostgreSQLDatabase.
#include "backend/db_database.h"
#include "backend/startup.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"
#include "binding/host_string.h"
#include "plugin/registration.h"

namespace plugin {

namespace {
constexpr int32_t defaultPort = 5432;

DBDatabase* databaseOf(HostObject instance) {
  return static_cast<DBDatabase*>(instanceData(instance, &classDefinition));
}
}  // namespace

void ZOLT_CALL classConstructor(HostObject instance) {
  DBDatabase* db = databaseOf(instance);
  db->port = defaultPort;
  // The record belongs to the host object from the start, so closing an
  // object that never connected cannot free memory the host owns; and it holds
  // no connection, so a first Connect never closes whatever the block held.
  db->hostOwned = 1;
  db->conn = nullptr;
  db->closed = 0;
  ZOLTConstructDBDatabase(instance, db, &engineDefinition);
}

int32_t ZOLT_CALL portGetter(HostObject instance) { return databaseOf(instance)->port; }

void ZOLT_CALL portSetter(HostObject instance, int32_t /*unused*/, int32_t value) {
  databaseOf(instance)->port = value;
}

HostObject ZOLT_CALL openPostgreSQLDatabase(HostString* host, int32_t port, HostString* database,
                                            HostString* user, HostString* password) {
  return connectDB(host, port, database, user, password, &engineDefinition);
}

}  // namespace plugin
