// The static registration records and the registration sequence.
#include "plugin/registration.h"

#include "backend/db_database.h"
#include "backend/startup.h"
#include "datasource/data_source.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"

namespace plugin {

// Describes the PostgreSQLDatabase class, its members and a function that opens a database in
// static records, then hands these to the host. The class record points at the property and method
// records. registerWithHost goes through the binding functions, so the resolver must be stored
// first; a routine the host lacks is skipped and the sequence goes on.
PropertyDefinition portProperty = {nullptr, "Port", "integer", nullptr, portGetter, portSetter, {}};

MethodDefinition connectMethod = {reinterpret_cast<void*>(&Connect), nullptr,
                                  "Connect() as boolean"};

MethodDefinition openDatabaseMethod = {
    reinterpret_cast<void*>(&openPostgreSQLDatabase), nullptr,
    "OpenPostgreSQLDatabase(host as string, port as integer, database as string, user as string, "
    "password as string) As Database"};

ClassDefinition classDefinition = {recordVersion,
                                   "PostgreSQLDatabase",
                                   "Database",
                                   static_cast<int32_t>(sizeof(DBDatabase)),
                                   0,
                                   classConstructor,
                                   nullptr,
                                   &portProperty,
                                   1,
                                   &connectMethod,
                                   1,
                                   {}};

void registerWithHost() {
  PluginMarkSocketUsage();
  PluginRegisterDBEngine(&engineDefinition);
  PluginRegisterDBCursor(&resultCursorDefinition);
  PluginRegisterMethod(&openDatabaseMethod);
  PluginRegisterClass(&classDefinition);
  RegisterDataSourceInterface("PostgreSQL Database...", showConnectionDialog);
  RegisterDataSource("postgresql", openDataSource);
  // Last, so that a host without the routine sees the sequence it knows.
  PluginRegisterCursorSeek(&resultCursorDefinition, cursorSeekRow);
}

}  // namespace plugin
