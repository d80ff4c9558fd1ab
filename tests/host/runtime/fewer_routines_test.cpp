// A runtime whose resolver hides some routines: the plugin skips what it
// cannot reach and goes on with the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "host/pghost.h"
#include "host/runtime_state.h"

namespace pghost {
namespace {

TEST(FewerRoutines, MissingRoutinesAreSkippedAndTheRestWorks) {
  static const std::set<std::string> hidden = {"PluginRegisterMethod", "ZOLTConstructDBDatabase",
                                               "ZOLTGetJWVersion", "PluginRegisterCursorSeek"};
  LoadOptions options;
  options.pluginPath = PGPLUGIN_FILE;
  options.routineFilter = [](const char* name) { return hidden.count(name) == 0; };
  std::string error;
  Runtime* runtime = Runtime::load(options, &error);
  ASSERT_NE(runtime, nullptr) << error;

  const Registry& r = runtimeState().registry;
  const std::vector<std::string> calls = {
      "RegisterPluginVersion 6", "PluginMarkSocketUsage", "PluginRegisterDBEngine",
      "PluginRegisterDBCursor", "PluginRegisterClass PostgreSQLDatabase",
      "RegisterDataSourceInterface PostgreSQL Database...", "RegisterDataSource postgresql"};
  EXPECT_EQ(r.log, calls);

  // No global method was registered.
  EXPECT_TRUE(runtime->globalMethodDeclarations().empty());
  EXPECT_FALSE(runtime->openPostgreSQLDatabase("127.0.0.1", 5432, "d", "u", "p", &error));
  EXPECT_EQ(error, "the plugin registered no method OpenPostgreSQLDatabase");

  // The object is made and keeps its Port, but is tied to no engine.
  Database db = runtime->newPostgreSQLDatabase(&error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db.port(), 5432);
  EXPECT_EQ(db.select("select 1"), nullptr);
  EXPECT_EQ(db.errorCode(), -1);
  EXPECT_EQ(db.errorMessage(), "the object is not tied to a database engine");

  // Without a host version the plugin shows no dialog.
  bool asked = false;
  runtime->setDialogCallback([&](const DialogRequest&) {
    asked = true;
    return std::optional<std::vector<std::string>>();
  });
  DataSourceResult added = runtime->newDataSourceDialog();
  EXPECT_FALSE(added.added);
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace pghost
