// The static registration records and the registration sequence.
#include "plugin/registration.h"

#include "backend/db_database.h"
#include "backend/startup.h"
#include "datasource/data_source.h"
#include "engine/engine_callbacks.h"
#include "plugin/host_routines.h"

namespace plugin {

namespace {
constexpr int32_t recordVersion = 6;
constexpr int32_t engineFlags = 0x400;   // bit 10 alone
}  // namespace

PropertyDefinition portProperty = {nullptr, "Port", "integer", nullptr, portGetter, portSetter, {}};

MethodDefinition connectMethod = {reinterpret_cast<void*>(&Connect), nullptr,
                                  "Connect() as boolean"};

MethodDefinition openDatabaseMethod = {
    reinterpret_cast<void*>(&connectDB), nullptr,
    "OpenPostgreSQLDatabase(host as string, port as integer, database as string, user as string, "
    "password as string) As Database"};

ClassDefinition classDefinition = {
    recordVersion, "PostgreSQLDatabase", "Database", static_cast<int32_t>(sizeof(DBDatabase)),
    0, classConstructor, nullptr, &portProperty, 1, &connectMethod, 1, {}};

EngineDefinition engineDefinition = {
    recordVersion, engineFlags,
    engineClose, engineTableList, engineFieldSchema, engineSelect, engineExecute,
    nullptr, engineAddRecord, {}, engineIndexList, engineErrorCode, engineErrorText,
    {}, engineTypeList, {}};

CursorDefinition resultCursorDefinition = {
    recordVersion, 0,
    cursorClose, cursorColumnCount, cursorColumnName, cursorRowCount, cursorColumnValue,
    nullptr, cursorNextRow, {}, cursorUpdateRow, {}, cursorColumnType, {}};

CursorDefinition schemaCursorDefinition = {
    recordVersion, 0,
    cursorClose, schemaColumnCount, schemaColumnName, nullptr, schemaColumnValue,
    nullptr, cursorNextRow, {}, nullptr, {}, nullptr, {}};

void registerWithHost() {
  PluginMarkSocketUsage();
  PluginRegisterDBEngine(&engineDefinition);
  PluginRegisterDBCursor(&resultCursorDefinition);
  PluginRegisterMethod(&openDatabaseMethod);
  PluginRegisterClass(&classDefinition);
  RegisterDataSourceInterface("PostgreSQL Database...", showConnectionDialog);
  RegisterDataSource("postgresql", openDataSource);
}

}  // namespace plugin
