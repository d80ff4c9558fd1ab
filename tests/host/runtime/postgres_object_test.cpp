// PostgreSQLDatabase objects made by the runtime from the real plugin: Port,
// the instance data block, connection values, and objects that never connected.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "backend/db_database.h"
#include "host/database_object.h"
#include "host/abi_string.h"
#include "host/pghost.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {
namespace {

// Checks the objects the runtime makes from the plugin's class, both through the public Database
// handle and through ClassInstance directly. This helper loads the plugin on its first call and
// returns the same pointer from then on; the fixture asserts that pointer before each test body.
// Tests on the handle cover properties, error reports and closing. Tests on ClassInstance take the
// first registered class, look at the record and strings the plugin works with, and release the
// instance themselves. No server is needed, since connection attempts go to port 1 of the local
// machine.
Runtime* runtime() {
  // The lambda runs once, so a failed load is remembered as null too. It uses EXPECT because the
  // ASSERT macros need a function that returns void.
  static Runtime* loaded = [] {
    std::string error;
    Runtime* r = Runtime::load(PGPLUGIN_FILE, &error);
    EXPECT_NE(r, nullptr) << error;
    return r;
  }();
  return loaded;
}

// Every test runs with the plugin loaded (each may run in a process of its own).
class PostgresObject : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use runtime()
  // without a null check.
  void SetUp() override { ASSERT_NE(runtime(), nullptr); }
};

// The C++ API guide's program (docs/cpp-api.md), up to what needs no server.
TEST_F(PostgresObject, GuideProgramReadsPort5432) {
  std::string error;
  // The fixture has already loaded the plugin, so this also requires a second load of the same
  // path to succeed.
  Runtime* rt = Runtime::load(PGPLUGIN_FILE, &error);
  ASSERT_NE(rt, nullptr) << error;
  Database db = rt->newPostgreSQLDatabase(&error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db.port(), 5432);
}

TEST_F(PostgresObject, PortKeepsAnyValue) {
  Database db = runtime()->newPostgreSQLDatabase();
  ASSERT_TRUE(db);
  // The property does no range check: 0, negative numbers, 65536 (one above the highest TCP port)
  // and both int32 extremes must come back unchanged.
  for (int32_t port : {5433, 0, -1, 65536, INT_MAX, INT_MIN}) {
    EXPECT_TRUE(db.setPort(port));
    EXPECT_EQ(db.port(), port);
  }
  // An unknown property gives nullopt, which can't be confused with a stored 0 or -1.
  EXPECT_EQ(db.integerProperty("NoSuchProperty"), std::nullopt);
  EXPECT_FALSE(db.setIntegerProperty("NoSuchProperty", 1));
}

TEST_F(PostgresObject, SettersSecondArgumentHasNoEffect) {
  abi::ClassDefinition* cls = runtimeState().registry.classes.at(0);
  ClassInstance* instance = ClassInstance::make(cls);
  ASSERT_NE(instance, nullptr);
  abi::PropertyDefinition* port = instance->property("Port");
  ASSERT_NE(port, nullptr);
  for (int32_t second : {0, 1, -1, 5432, INT_MIN}) {
    // The new value is the third argument. The second one varies while 7777 stays the same, so the
    // getter would show any influence of the second.
    port->setter(instance, second, 7777);
    EXPECT_EQ(port->getter(instance), 7777) << second;
  }
  instance->release();
}

TEST_F(PostgresObject, InstanceDataIsTheDatabaseRecordAtTheWrittenOffset) {
  abi::ClassDefinition* cls = runtimeState().registry.classes.at(0);
  EXPECT_EQ(cls->instanceDataSize, static_cast<int32_t>(sizeof(plugin::DBDatabase)));
  EXPECT_EQ(cls->instanceDataOffset, ClassInstance::dataOffset());
  ClassInstance* instance = ClassInstance::make(cls);
  ASSERT_NE(instance, nullptr);
  auto* record = static_cast<plugin::DBDatabase*>(instance->data());
  // data() must be the instance's address plus the offset that registration wrote into the class
  // definition; the plugin's record starts there.
  EXPECT_EQ(static_cast<void*>(record),
            static_cast<void*>(reinterpret_cast<char*>(instance) + cls->instanceDataOffset));
  EXPECT_EQ(record->port, 5432);
  EXPECT_EQ(record->conn, nullptr) << "the rest of the block starts zero-filled";
  EXPECT_EQ(record->errorCode, 0);
  EXPECT_EQ(record->message[0], 0);
  // The constructor tied the instance to the engine with that very record.
  EXPECT_EQ(instance->record(), record);
  EXPECT_EQ(instance->engine(), runtimeState().registry.engines.at(0));
  EXPECT_EQ(routines::ZOLTGetDBFromZOLTdbDatabase(instance), record);
  instance->release();
}

TEST_F(PostgresObject, ConnectionValuesComeBackAsNewStrings) {
  Database db = runtime()->newPostgreSQLDatabase();
  db.setHost("db.example");
  db.setUserName("ann");
  EXPECT_EQ(db.host(), "db.example");
  EXPECT_EQ(db.userName(), "ann");
  // What the plugin sees: each call gives a new string with a reference of its own.
  ClassInstance* instance = ClassInstance::make(runtimeState().registry.classes.at(0));
  ASSERT_NE(instance, nullptr);
  instance->host = "db.example";
  // The explicit length 5 keeps the zero byte; building from the bare literal would stop at "pa".
  instance->password = std::string("pa\0ss", 5);
  HostString* a = routines::ZOLTGetDBHost(instance);
  HostString* b = routines::ZOLTGetDBHost(instance);
  EXPECT_NE(a, b);
  // a is released before b is read, so b must hold its own reference and text.
  routines::ZOLTUnlockString(a);
  EXPECT_EQ(stringBytes(b), "db.example");
  routines::ZOLTUnlockString(b);
  HostString* p = routines::ZOLTGetDBPassword(instance);
  EXPECT_EQ(stringBytes(p), std::string("pa\0ss", 5));
  routines::ZOLTUnlockString(p);
  // The database name was never set, and the routine still gives a real string of length 0, not a
  // null pointer.
  HostString* none = routines::ZOLTGetDBDatabaseName(instance);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(stringLength(none), 0);
  routines::ZOLTUnlockString(none);
  instance->release();
}

TEST_F(PostgresObject, ConnectToNobodyFailsWithThePluginsText) {
  Database db = runtime()->newPostgreSQLDatabase();
  db.setHost("127.0.0.1");
  db.setPort(1);   // nothing listens on port 1
  EXPECT_FALSE(db.connect());
  EXPECT_EQ(db.errorCode(), 1);
  EXPECT_EQ(db.errorMessage(), "Invalid port or host");
}

TEST_F(PostgresObject, ClosedObjectRefusesRequestsAndClosesOnce) {
  // Taken before any handle exists, so the count after the inner block shows whether the object
  // was freed.
  size_t before = liveObjectCount();
  {
    Database db = runtime()->newPostgreSQLDatabase();
    // The copy refers to the same object: closing through db must show up through copy.
    Database copy = db;
    db.close();
    EXPECT_TRUE(copy.isClosed());
    EXPECT_EQ(copy.select("select 1"), nullptr);
    EXPECT_EQ(copy.errorCode(), -1);
    EXPECT_EQ(copy.errorMessage(), "the database is closed");
    EXPECT_FALSE(copy.execute("select 1"));
    db.close();   // again: nothing happens
  }
  EXPECT_EQ(liveObjectCount(), before) << "the last handle freed the object";
}

TEST_F(PostgresObject, TypeListNeedsNoConnection) {
  Database db = runtime()->newPostgreSQLDatabase();
  std::vector<TypeInfo> types = db.typeList();
  ASSERT_EQ(types.size(), 11u);
  // The two arrays run in parallel and fix the order of the list: entry 1, for example, must be
  // code 5 with the name varchar. Both hold 11 entries, so the size is asserted before the loop
  // uses it as its bound.
  const int32_t codes[] = {4, 5, 2, 3, 6, 7, 12, 11, 8, 9, 10};
  const char* names[] = {"char", "varchar", "smallint", "integer", "float4", "float8",
                         "boolean", "money", "date", "time", "timestamp"};
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(types[i].code, codes[i]);
    EXPECT_EQ(types[i].name, names[i]);
  }
}

TEST_F(PostgresObject, OpenWithNobodyListeningGivesNoObject) {
  std::string error;
  Database db = runtime()->openPostgreSQLDatabase("127.0.0.1", 1, "d", "u", "secret", &error);
  EXPECT_FALSE(db);
  EXPECT_EQ(error, "OpenPostgreSQLDatabase made no connection");
  // The password passed above must not appear in the error text. The check before it doesn't stop
  // the test, so this one still runs if the wording changes.
  EXPECT_EQ(error.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace pghost
