// The plugin's entry sequence as the runtime's resolver sees it: the version
// call first, then the seven registrations in order, each name asked once.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/plugin_abi.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {
namespace {

// Loads the plugin library directly, calls its entry point with a recording resolver, and checks
// both what the plugin asks for and what it registers. recordingResolver notes each name in this
// vector and passes it on to resolveRoutine, so the plugin works with the real routines and its
// registrations land in the runtime's registry. The test then compares the lookups, the registry's
// call log and the registered records. The exact counts need a registry that nothing else has
// filled earlier in the same process.
std::vector<std::string> asked;

// The resolver gets a name and no context argument, so the record of lookups has to live outside
// it.
void* PGHOST_CALL recordingResolver(const char* name) {
  asked.push_back(name);
  return resolveRoutine(name);
}

TEST(EntrySequence, VersionFirstThenSevenRegistrationsInOrder) {
#if defined(_WIN32)
  HMODULE library = ::LoadLibraryA(PGPLUGIN_FILE);
  ASSERT_NE(library, nullptr) << "Windows error " << ::GetLastError();
  auto entry = reinterpret_cast<abi::EntryPoint>(
      reinterpret_cast<void*>(::GetProcAddress(library, abi::entryPointName)));
#else
  // RTLD_NOW resolves the library's symbols at once, so a missing one fails here, where dlerror
  // can name it, and not at a later call.
  void* library = ::dlopen(PGPLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto entry = reinterpret_cast<abi::EntryPoint>(::dlsym(library, abi::entryPointName));
#endif
  ASSERT_NE(entry, nullptr);
  entry(&recordingResolver);

  // The whole vectors are compared, so a repeated, extra or reordered lookup fails as well as a
  // missing one.
  const std::vector<std::string> names = {
      "RegisterPluginVersion",  "PluginMarkSocketUsage", "PluginRegisterDBEngine",
      "PluginRegisterDBCursor", "PluginRegisterMethod",  "PluginRegisterClass",
      "RegisterDataSourceInterface", "RegisterDataSource", "PluginRegisterCursorSeek"};
  EXPECT_EQ(asked, names) << "no routine is looked up ahead of its first use";

  const Registry& r = runtimeState().registry;
  // The log has the same nine entries in the same order as the lookups, some followed by a detail
  // of the call, such as the version 6.
  const std::vector<std::string> calls = {
      "RegisterPluginVersion 6",
      "PluginMarkSocketUsage",
      "PluginRegisterDBEngine",
      "PluginRegisterDBCursor",
      "PluginRegisterMethod OpenPostgreSQLDatabase",
      "PluginRegisterClass PostgreSQLDatabase",
      "RegisterDataSourceInterface PostgreSQL Database...",
      "RegisterDataSource postgresql",
      "PluginRegisterCursorSeek"};
  EXPECT_EQ(r.log, calls);
  EXPECT_EQ(r.pluginVersion, 6);
  EXPECT_TRUE(r.usesSockets);
  // These sizes are asserted, not just expected, because the checks below index element 0 of the
  // lists.
  ASSERT_EQ(r.engines.size(), 1u);
  ASSERT_EQ(r.cursors.size(), 1u);
  ASSERT_EQ(r.methods.size(), 1u);
  ASSERT_EQ(r.classes.size(), 1u);
  ASSERT_EQ(r.interfaces.size(), 1u);
  ASSERT_EQ(r.openers.size(), 1u);
  ASSERT_EQ(r.seeks.size(), 1u);
  // This compares identity, not content: the seek entry must name the very cursor definition that
  // was registered.
  EXPECT_EQ(r.seeks[0].first, r.cursors[0]) << "rows of the result cursor can be current again";

  EXPECT_EQ(r.engines[0]->version, 6);
  EXPECT_EQ(r.engines[0]->flags, 0x400);
  EXPECT_EQ(r.cursors[0]->version, 6);
  EXPECT_NE(r.cursors[0]->columnType, nullptr);
  EXPECT_NE(r.cursors[0]->updateRow, nullptr);
  EXPECT_STREQ(r.methods[0]->declaration,
               "OpenPostgreSQLDatabase(host as string, port as integer, database as string, "
               "user as string, password as string) As Database");
  abi::ClassDefinition* cls = r.classes[0];
  EXPECT_EQ(cls->version, 6);
  EXPECT_STREQ(cls->superclassName, "Database");
  EXPECT_GT(cls->instanceDataOffset, 0) << "written by the runtime at registration";
  ASSERT_EQ(cls->propertyCount, 1);
  EXPECT_STREQ(cls->properties[0].name, "Port");
  EXPECT_STREQ(cls->properties[0].type, "integer");
  ASSERT_EQ(cls->methodCount, 1);
  EXPECT_STREQ(cls->methods[0].declaration, "Connect() as boolean");
  EXPECT_EQ(r.interfaces[0].label, "PostgreSQL Database...");
  EXPECT_EQ(r.openers[0].kind, "postgresql");
}

}  // namespace
}  // namespace pghost
