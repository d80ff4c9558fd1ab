// Database, cursor and class-instance objects against a fake engine: each
// close runs once, cursors keep their database alive and close before it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/database_object.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {
namespace {

// Checks when database, cursor and class-instance objects run the close functions of their engine,
// and in which order. The fake close functions append a line to this shared list, and the tests
// compare it with the expected sequence, so a missing, repeated or misplaced close shows up.
// Objects are made through the host routines or directly, then closed or released in different
// orders. The class-instance test adds a constructor and a property that work on the instance's
// own data block.
std::vector<std::string> events;

// The record pointer is simply the address of a C string, so the logged line tells which record
// was closed.
void PGHOST_CALL fakeEngineClose(abi::PluginDatabase* record) {
  events.push_back("engineClose " + std::string(static_cast<const char*>(record)));
}
void PGHOST_CALL fakeCursorClose(abi::PluginCursor* record) {
  events.push_back("cursorClose " + std::string(static_cast<const char*>(record)));
}

abi::EngineDefinition fakeEngine() {
  // Value initialization leaves the other members zero; close is the one engine function these
  // tests provide.
  abi::EngineDefinition e{};
  e.close = fakeEngineClose;
  return e;
}
abi::CursorDefinition fakeCursorKind() {
  abi::CursorDefinition c{};
  c.close = fakeCursorClose;
  return c;
}

class DatabaseObjects : public ::testing::Test {
 protected:
  // The list is global and outlives each test, so it has to be emptied before the next one starts.
  void SetUp() override { events.clear(); }
  abi::EngineDefinition engine = fakeEngine();
  abi::CursorDefinition kind = fakeCursorKind();
  char dbRecord[8] = "db";
  char cursorRecord[8] = "c1";
};

TEST_F(DatabaseObjects, LastReferenceClosesOnce) {
  abi::Object db = routines::ZOLTdbDatabaseFromDBDatabase(dbRecord, &engine);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(routines::ZOLTGetDBFromZOLTdbDatabase(db), dbRecord);
  liveAs<DatabaseObject>(db)->close();
  // The second close and the final unlock must both find the database already closed, leaving a
  // single event.
  liveAs<DatabaseObject>(db)->close();
  routines::ZOLTUnlockObject(db);
  EXPECT_EQ(events, std::vector<std::string>{"engineClose db"});
  // db now holds the address of a freed object, and the lookup must answer null for it.
  EXPECT_EQ(liveAs<DatabaseObject>(db), nullptr);
  EXPECT_EQ(routines::ZOLTGetDBFromZOLTdbDatabase(db), nullptr) << "a freed object is not followed";
}

TEST_F(DatabaseObjects, CursorKeepsItsDatabaseAliveAndClosesFirst) {
  DatabaseObject* db = DatabaseObject::make(dbRecord, &engine);
  abi::Object cursor;
  {
    // A cursor created while this guard is in scope is attached to db. The braces end the guard
    // before the references are tested.
    CallingDatabase calling(db);
    cursor = routines::ZOLTdbCursorFromDBCursor(cursorRecord, &kind);
  }
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(liveAs<CursorObject>(cursor)->database(), db);
  db->release();   // the program lets go; the cursor still holds it
  EXPECT_TRUE(events.empty());
  EXPECT_NE(liveAs<DatabaseObject>(db), nullptr);
  // Dropping the last cursor reference closes the cursor, then lets go of the database, whose own
  // last reference this was.
  routines::ZOLTUnlockObject(cursor);
  EXPECT_EQ(events, (std::vector<std::string>{"cursorClose c1", "engineClose db"}));
}

TEST_F(DatabaseObjects, ClosingTheDatabaseClosesItsOpenCursors) {
  DatabaseObject* db = DatabaseObject::make(dbRecord, &engine);
  char otherRecord[8] = "c2";
  CursorObject* first = CursorObject::make(cursorRecord, &kind, db);
  CursorObject* second = CursorObject::make(otherRecord, &kind, db);
  // Closed by hand, so closing the database must skip c2 and close just c1 before the engine.
  second->close();
  db->close();
  EXPECT_EQ(events, (std::vector<std::string>{"cursorClose c2", "cursorClose c1", "engineClose db"}));
  EXPECT_FALSE(first->isOpen());
  first->release();
  second->release();
  db->release();
  EXPECT_EQ(events.size(), 3u) << "no close ran twice";
}

TEST_F(DatabaseObjects, CursorMadeOutsideACallHasNoDatabase) {
  abi::Object cursor = routines::ZOLTdbCursorFromDBCursor(cursorRecord, &kind);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(liveAs<CursorObject>(cursor)->database(), nullptr);
  EXPECT_EQ(routines::ZOLTdbCursorFromDBCursor(nullptr, &kind), nullptr);
  routines::ZOLTUnlockObject(cursor);
  EXPECT_EQ(events, std::vector<std::string>{"cursorClose c1"});
}

// A class with a 64-byte data block whose constructor checks the block and
// ties the instance to the fake engine.
abi::EngineDefinition classEngine = fakeEngine();
abi::ClassDefinition* testClass();
// Lets the constructor report back to the test, since it returns nothing.
bool blockWasZero = false;

void PGHOST_CALL testConstructor(abi::Object instance) {
  // The offset is valid only after PluginRegisterClass has written it, so registration must come
  // before the first instance is made.
  char* data = static_cast<char*>(instance) + testClass()->instanceDataOffset;
  blockWasZero = true;
  for (int i = 0; i < testClass()->instanceDataSize; ++i) blockWasZero = blockWasZero && data[i] == 0;
  // Turns the block into a readable record, which is why the later close logs "inst".
  std::strcpy(data, "inst");
  routines::ZOLTConstructDBDatabase(instance, data, &classEngine);
}
int32_t PGHOST_CALL testGetter(abi::Object instance) {
  int32_t v;
  // The number sits 8 bytes into the block, clear of the five bytes that "inst" and its NUL take
  // up.
  std::memcpy(&v, static_cast<char*>(instance) + testClass()->instanceDataOffset + 8, sizeof v);
  return v;
}
void PGHOST_CALL testSetter(abi::Object instance, int32_t, int32_t value) {
  std::memcpy(static_cast<char*>(instance) + testClass()->instanceDataOffset + 8, &value, sizeof value);
}

abi::ClassDefinition* testClass() {
  // Static, so each call returns the same definition and the offset written at registration is
  // seen by constructor, getter and setter.
  static abi::PropertyDefinition property = {nullptr, "Size", "integer", nullptr, testGetter,
                                             testSetter, {}};
  static abi::ClassDefinition cls = {6, "TestDatabase", "Database", 64, 0, testConstructor,
                                     nullptr, &property, 1, nullptr, 0, {}};
  return &cls;
}

TEST_F(DatabaseObjects, ClassInstancesCarryAZeroFilledBlockAtTheWrittenOffset) {
  routines::PluginRegisterClass(testClass());
  EXPECT_EQ(testClass()->instanceDataOffset, ClassInstance::dataOffset());
  ClassInstance* instance = ClassInstance::make(testClass());
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(blockWasZero);
  EXPECT_EQ(instance->record(), instance->data());
  EXPECT_EQ(instance->engine(), &classEngine);
  abi::PropertyDefinition* size = instance->property("Size");
  ASSERT_NE(size, nullptr);
  // The 99 lands in the parameter testSetter ignores; -5 is the value stored.
  size->setter(instance, 99, -5);
  EXPECT_EQ(size->getter(instance), -5);
  EXPECT_EQ(instance->property("size"), nullptr) << "names are exact";
  instance->release();
  EXPECT_EQ(events, std::vector<std::string>{"engineClose inst"});
}

TEST(MethodNames, DeclarationGivesTheName) {
  EXPECT_EQ(methodName("Connect() as boolean"), "Connect");
  EXPECT_EQ(methodName("OpenPostgreSQLDatabase(host as string) As Database"),
            "OpenPostgreSQLDatabase");
  EXPECT_EQ(methodName("Bare"), "Bare");
}

}  // namespace
}  // namespace pghost
