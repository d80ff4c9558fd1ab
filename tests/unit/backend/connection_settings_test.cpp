// The host's list of connection keys: how it is read, and that a host
// without it (or with an empty one) connects exactly as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/connection_settings.h"
#include "backend/db_database.h"
#include "backend/startup.h"
#include "engine/engine_callbacks.h"
#include "tests/unit/backend/backend_test_support.h"

namespace {

using namespace backendtest;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ConnectionSettingsList, ParsesPairsAndDropsWhatIsCutShort) {
  struct Case {
    const char* what;
    std::string bytes;
    Pairs expected;
  };
  // Built by count because adding the literal "\0" would append nothing: a C string ends at its
  // first zero.
  const std::string z(1, '\0');
  const Case cases[] = {
      {"empty", "", {}},
      {"two keys", "sslmode" + z + "require" + z + "application_name" + z + "app" + z,
       {{"sslmode", "require"}, {"application_name", "app"}}},
      {"a later value replaces", "sslmode" + z + "disable" + z + "sslmode" + z + "verify-full" + z,
       {{"sslmode", "verify-full"}}},
      {"a value may hold '=' and spaces", "options" + z + "-c a=b -c c=d" + z,
       {{"options", "-c a=b -c c=d"}}},
      {"a key without its value is dropped", "sslmode" + z + "require" + z + "sslcert", {{"sslmode", "require"}}},
      {"a value without its zero byte is dropped", "sslmode" + z + "requ", {}},
      {"a nameless key is dropped", z + "x" + z + "sslsni" + z + "1" + z, {{"sslsni", "1"}}},
  };
  for (const Case& c : cases) {
    plugin::ConnectionSettings settings;
    // The length alone marks the end. "sslmode", a zero and "requ" make 12 bytes, and std::string
    // keeps its own zero right after them, so a parser reading past the length would take "requ"
    // for a complete value.
    plugin::parseSettingsList(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &settings);
    EXPECT_EQ(settings.keys, c.expected) << c.what;
  }
}

// An absent key gives a null pointer from find, and from value the caller's fallback, or an empty
// text when none is passed.
TEST(ConnectionSettingsList, FindAndValue) {
  plugin::ConnectionSettings settings;
  settings.keys = {{"sslmode", "require"}};
  ASSERT_NE(settings.find("sslmode"), nullptr);
  EXPECT_EQ(*settings.find("sslmode"), "require");
  EXPECT_EQ(settings.find("sslcert"), nullptr);
  EXPECT_EQ(settings.value("sslmode", "prefer"), "require");
  EXPECT_EQ(settings.value("channel_binding", "prefer"), "prefer");
  EXPECT_EQ(settings.value("sslrootcert"), "");
}

// Runs Connect against a database record the fixture owns. The address of token serves as the
// instance, and the fake host maps it to db; the int's value plays no part.
class SettingsRoutine : public ::testing::Test {
 protected:
  void SetUp() override {
    db.port = 5432;
    host.constructed[&token] = &db;
    stringsBefore = host.liveStrings();
  }
  void TearDown() override {
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    EXPECT_EQ(host.liveStrings(), stringsBefore) << "host strings left unreleased";
  }
  // The bytes a Connect that the server trusts at once writes.
  std::string connectWrites() {
    // Queued before Connect, which makes its socket from nextSocket. 'R' with a zero word is the
    // server's word that no password is needed.
    host.nextSocket.queue("R" + be32(0));
    EXPECT_TRUE(plugin::Connect(&token)) << db.message;
    // Copied before the close, so that nothing sent while closing counts as part of the connect.
    std::string written = host.lastSocket().written();
    plugin::closeBackendConn(db.conn);
    // Keeps TearDown from closing the same connection again.
    db.conn = nullptr;
    return written;
  }

  fakehost::FakeHost host;
  plugin::DBDatabase db{};
  int token = 0;
  int stringsBefore = 0;
};

TEST_F(SettingsRoutine, ConnectAsksForItsInstanceAndConnectDBForNone) {
  host.dbSettings = std::string("sslmode") + '\0' + "disable" + '\0';
  static_cast<void>(connectWrites());
  ASSERT_EQ(host.settingsAskedFor.size(), 1u);
  EXPECT_EQ(host.settingsAskedFor[0], &token);

  host.nextSocket.queue("R" + be32(0));
  plugin::HostString* h = host.makeString("server");
  plugin::HostString* d = host.makeString("shop");
  plugin::HostString* u = host.makeString("bob");
  plugin::HostString* p = host.makeString("");
  plugin::HostObject made = plugin::connectDB(h, 7000, d, u, p, &plugin::engineDefinition);
  // The test made these four strings, so it releases them, ahead of the assertion that could leave
  // early.
  for (plugin::HostString* s : {h, d, u, p}) plugin::ZOLTUnlockString(s);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(host.settingsAskedFor.size(), 2u);
  EXPECT_EQ(host.settingsAskedFor[1], nullptr) << "connectDB has no database object yet";
  // This record is not the fixture's db, so TearDown won't reach it; its connection is closed
  // while the record still holds the pointer.
  plugin::closeBackendConn(host.databases[0]->db->conn);
  std::free(host.databases[0]->db);
}

// The first connect leaves dbSettings unset, so the routine is there but answers null.
TEST_F(SettingsRoutine, NoRoutineNoListAndAnEmptyListWriteTheSameBytes) {
  const std::string withList = connectWrites();
  host.dbSettings = std::string();
  const std::string withEmptyList = connectWrites();
  host.hiddenNames.insert("ZOLTGetDBSettings");
  // The earlier connects may have left the routine's address cached; without the reset, hiding the
  // name could go unnoticed.
  plugin::resetRoutineCaches();
  const std::string withoutRoutine = connectWrites();
  EXPECT_EQ(withList, withoutRoutine);
  EXPECT_EQ(withEmptyList, withoutRoutine);
  // 4 bytes of length, 4 of version, then fixed fields of 64 + 32 + 64 + 64 + 64.
  EXPECT_EQ(withoutRoutine.size(), 296u) << "the 1.0 startup packet alone";
}

}  // namespace
