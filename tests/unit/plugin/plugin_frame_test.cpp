// The entry sequence, the registration records, the binding functions and the
// class callbacks, against the scripted fake host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend/db_database.h"
#include "binding/host_routines.h"
#include "engine/engine_callbacks.h"
#include "plugin/registration.h"
#include "tests/support/fake_host.h"

using fakehost::FakeHost;

namespace {

// An instance as the host lays it out: some host words, then the data block.
struct Instance {
  // data takes its offset from offsetof(Instance, data), so the size of this block can change
  // without touching the tests. At 24 bytes, data starts well away from the instance pointer, and
  // a callback that forgot to add the offset would hit these bytes instead.
  char hostPart[24];
  plugin::DBDatabase data;
};

TEST(EntryPoint, ReportsVersionFirstThenRegistersInOrder) {
  FakeHost host;
  ZOLTPluginMain(&FakeHost::resolve);
  std::vector<std::string> expected = {
      "RegisterPluginVersion", "PluginMarkSocketUsage", "PluginRegisterDBEngine",
      "PluginRegisterDBCursor", "PluginRegisterMethod", "PluginRegisterClass",
      "RegisterDataSourceInterface", "RegisterDataSource"};
  // The whole list is compared, so a registration that is added, dropped, repeated or moved fails
  // here.
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(host.versionsReported, std::vector<int32_t>{6});
  // Compares addresses: the host is handed the plugin's own record, not a copy of it.
  EXPECT_EQ(host.engine, &plugin::engineDefinition);
  ASSERT_EQ(host.cursorKinds.size(), 1u);
  EXPECT_EQ(host.cursorKinds[0], &plugin::resultCursorDefinition);
  ASSERT_EQ(host.methods.size(), 1u);
  EXPECT_STREQ(host.methods[0]->declaration,
               "OpenPostgreSQLDatabase(host as string, port as integer, database as string, "
               "user as string, password as string) As Database");
  ASSERT_EQ(host.classes.size(), 1u);
  EXPECT_EQ(host.dataSourceLabel, "PostgreSQL Database...");
  EXPECT_EQ(host.dataSourceKind, "postgresql");
}

TEST(EntryPoint, RecordsHoldTheirFixedValues) {
  const plugin::ClassDefinition& cls = plugin::classDefinition;
  EXPECT_EQ(cls.version, 6);
  EXPECT_STREQ(cls.className, "PostgreSQLDatabase");
  EXPECT_STREQ(cls.superclassName, "Database");
  // Tied to sizeof, so a field added to DBDatabase must show up in the size the host is told.
  EXPECT_EQ(cls.instanceDataSize, static_cast<int32_t>(sizeof(plugin::DBDatabase)));
  EXPECT_EQ(cls.propertyCount, 1);
  EXPECT_EQ(cls.methodCount, 1);
  EXPECT_STREQ(cls.properties->name, "Port");
  EXPECT_STREQ(cls.properties->type, "integer");
  EXPECT_STREQ(cls.methods->declaration, "Connect() as boolean");
  EXPECT_EQ(plugin::engineDefinition.version, 6);
  EXPECT_EQ(plugin::engineDefinition.flags, 0x400);
  EXPECT_EQ(plugin::resultCursorDefinition.flags, 0);
  // The schema cursor offers no row count, update or column type.
  EXPECT_EQ(plugin::schemaCursorDefinition.cursorRowCount, nullptr);
  EXPECT_EQ(plugin::schemaCursorDefinition.cursorUpdateRow, nullptr);
  EXPECT_EQ(plugin::schemaCursorDefinition.cursorColumnType, nullptr);
  // Both cursor kinds share these functions, so a change to closing or stepping rows for one
  // affects the other.
  EXPECT_EQ(plugin::schemaCursorDefinition.cursorClose, plugin::resultCursorDefinition.cursorClose);
  EXPECT_EQ(plugin::schemaCursorDefinition.cursorNextRow, plugin::resultCursorDefinition.cursorNextRow);
}

TEST(Binding, UnknownNamesGiveEmptyResultsAndAreAskedAgain) {
  FakeHost host;
  for (const char* name : {"ZOLTBuildString", "ZOLTGetJWVersion", "PluginNewInstance", "SocketWrite"})
    host.hiddenNames.insert(name);
  EXPECT_EQ(plugin::ZOLTBuildString("abc", 3), nullptr);
  EXPECT_EQ(plugin::ZOLTGetJWVersion(), 0.0);
  EXPECT_EQ(plugin::PluginNewInstance("socket"), nullptr);
  plugin::SocketWrite(nullptr, nullptr);   // skipped, no crash
  EXPECT_EQ(plugin::ZOLTBuildString("abc", 3), nullptr);
  // ZOLTBuildString was called twice while hidden, so two queries show that a failed lookup is not
  // remembered.
  int asked = 0;
  for (const std::string& q : host.resolverQueries) asked += q == "ZOLTBuildString";
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(host.calls.empty());
}

// Three calls, two lookups: the first finds nothing, the second finds the routine and keeps it,
// the third uses the kept one. The count holds only if no routine found in an earlier test is
// still kept at the start.
TEST(Binding, ARoutineThatAppearsLaterIsUsedFromThenOnAndNotAskedAgain) {
  FakeHost host;
  host.hiddenNames.insert("ZOLTGetJWVersion");
  EXPECT_EQ(plugin::ZOLTGetJWVersion(), 0.0);
  host.hiddenNames.clear();
  host.version = 4.5;
  EXPECT_EQ(plugin::ZOLTGetJWVersion(), 4.5);
  EXPECT_EQ(plugin::ZOLTGetJWVersion(), 4.5);
  int asked = 0;
  for (const std::string& q : host.resolverQueries) asked += q == "ZOLTGetJWVersion";
  EXPECT_EQ(asked, 2);
}

TEST(EntryPoint, AResolverWithoutTheVersionRoutineStillRegisters) {
  FakeHost host;
  host.hiddenNames = {"RegisterPluginVersion", "PluginMarkSocketUsage"};
  ZOLTPluginMain(&FakeHost::resolve);
  EXPECT_TRUE(host.versionsReported.empty());
  EXPECT_EQ(host.engine, &plugin::engineDefinition);
  // RegisterDataSource comes last in the entry sequence, so its value shows that the run went on
  // to the end.
  EXPECT_EQ(host.dataSourceKind, "postgresql");
}

TEST(HostString, DirectReadsAndZeroBytes) {
  FakeHost host;
  EXPECT_EQ(plugin::stringLength(nullptr), 0);
  EXPECT_STREQ(plugin::stringText(nullptr), "");
  // A length taken by scanning for a zero byte would be 1 here, not 5, hence the explicit length
  // and memcmp.
  const char bytes[] = {'a', 0, 'b', 0, 'c'};
  plugin::HostString* s = plugin::ZOLTBuildString(bytes, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(plugin::stringLength(s), 5);
  EXPECT_EQ(std::memcmp(plugin::stringText(s), bytes, 5), 0);
  EXPECT_EQ(plugin::stringText(s)[5], 0);
  plugin::ZOLTUnlockString(s);
  EXPECT_EQ(host.liveStrings(), 0);
}

class ClassCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&instance, 0xA5, sizeof instance);   // the host's data is not zeroed here
    // Must be set before the constructor runs, since the callbacks get only the instance pointer.
    // classDefinition is shared by the whole program, so TearDown puts the offset back to 0.
    plugin::classDefinition.instanceDataOffset = static_cast<int32_t>(offsetof(Instance, data));
    plugin::classConstructor(&instance);
  }
  void TearDown() override { plugin::classDefinition.instanceDataOffset = 0; }
  FakeHost host;
  Instance instance;
};

TEST_F(ClassCallbacks, ConstructorSetsPortAndOwnershipAndTiesTheRecord) {
  EXPECT_EQ(plugin::portGetter(&instance), 5432);
  EXPECT_EQ(instance.data.hostOwned, 1);
  // After the 0xA5 fill, a null conn and a zero closed can only come from the constructor writing
  // them.
  EXPECT_EQ(instance.data.conn, nullptr);
  EXPECT_EQ(instance.data.closed, 0);
  ASSERT_EQ(host.constructed.count(&instance), 1u);
  EXPECT_EQ(host.constructed[&instance], &instance.data);
}

TEST_F(ClassCallbacks, PortKeepsAnyValueAndIgnoresTheSecondArgument) {
  for (int32_t value : {0, -1, 65536, INT32_MIN, INT32_MAX, 5433}) {
    // The XOR makes the second argument differ from the value every time: 5433 (0x1539) goes with
    // 16492 (0x406C). A setter that stored the wrong argument would fail, as would one that
    // clamped to the range of real ports.
    plugin::portSetter(&instance, value ^ 0x5555, value);
    EXPECT_EQ(plugin::portGetter(&instance), value);
  }
}

}  // namespace
