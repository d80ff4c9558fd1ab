// A runtime whose resolver answers no name at all: the plugin loads,
// registers nothing, and the runtime says so instead of failing later.
#include <gtest/gtest.h>

#include <string>

#include "host/pghost.h"
#include "host/runtime_state.h"

namespace pghost {
namespace {

TEST(NoRoutines, NothingIsRegisteredAndNothingCrashes) {
  LoadOptions options;
  options.pluginPath = PGPLUGIN_FILE;
  options.routineFilter = [](const char*) { return false; };
  std::string error;
  Runtime* runtime = Runtime::load(options, &error);
  ASSERT_NE(runtime, nullptr) << error;
  EXPECT_TRUE(runtimeState().registry.log.empty());
  EXPECT_TRUE(runtime->classNames().empty());
  EXPECT_FALSE(runtime->newPostgreSQLDatabase(&error));
  EXPECT_EQ(error, "the plugin registered no class PostgreSQLDatabase");
  EXPECT_EQ(runtime->newDataSourceDialog().error, "the plugin registered no data-source interface");
}

}  // namespace
}  // namespace pghost
