// The connection dialog and the data-source opener against the fake host.
#include <gtest/gtest.h>

#include <string>

#include "backend/db_database.h"
#include "datasource/data_source.h"
#include "engine/engine_callbacks.h"
#include "plugin/registration.h"
#include "tests/support/fake_host.h"

using fakehost::FakeHost;
using fakehost::FakeSocket;

namespace {

const std::string salesAnswer = std::string("db.example\0" "5432\0" "sales\0" "ann\0" "s3cret\0", 31);

TEST(ConnectionDialog, OlderHostShowsNoDialog) {
  for (double version : {0.0, 4.5, 4.999}) {
    FakeHost host;
    host.version = version;
    host.dialogAnswer = salesAnswer;
    plugin::showConnectionDialog();
    EXPECT_EQ(host.dialogsCreated, 0) << version;
    EXPECT_TRUE(host.added.empty());
  }
}

TEST(ConnectionDialog, AHostWithoutAVersionRoutineShowsNoDialog) {
  FakeHost host;
  host.hiddenNames.insert("ZOLTGetJWVersion");
  plugin::showConnectionDialog();
  EXPECT_EQ(host.dialogsCreated, 0);
}

TEST(ConnectionDialog, FieldsTitleAndTheAddedDataSource) {
  FakeHost host;
  host.version = 5.0;
  host.dialogAnswer = salesAnswer;
  plugin::showConnectionDialog();
  ASSERT_EQ(host.dialogFields.size(), 5u);
  struct Expected { const char* label; const char* def; uint8_t masked; };
  const Expected expected[] = {{"Server:", "localhost", 0}, {"Port:", "5432", 0},
                               {"Database:", nullptr, 0}, {"User:", nullptr, 0},
                               {"Password:", nullptr, 1}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(host.dialogFields[i].label, expected[i].label);
    EXPECT_EQ(host.dialogFields[i].defaultValue.has_value(), expected[i].def != nullptr);
    if (expected[i].def) {
      EXPECT_EQ(*host.dialogFields[i].defaultValue, expected[i].def);
    }
    EXPECT_EQ(host.dialogFields[i].masked, expected[i].masked);
  }
  EXPECT_EQ(host.dialogTitle, "Select PostgreSQL");
  EXPECT_EQ(host.dialogsDeleted, 1);
  ASSERT_EQ(host.added.size(), 1u);
  EXPECT_EQ(host.added[0].name, "sales");
  EXPECT_EQ(host.added[0].kind, "postgresql");
  EXPECT_EQ(host.added[0].description, salesAnswer);
  EXPECT_EQ(host.liveStrings(), 0) << "labels, defaults, title and result are all released";
}

TEST(ConnectionDialog, CancelledOrEmptyAnswerAddsNothing) {
  for (bool empty : {false, true}) {
    FakeHost host;
    if (empty) host.dialogAnswer = std::string();
    plugin::showConnectionDialog();
    EXPECT_EQ(host.dialogsCreated, 1);
    EXPECT_TRUE(host.added.empty());
    EXPECT_EQ(host.liveStrings(), 0);
  }
}

TEST(NextField, WalksNulTerminatedFields) {
  const char bytes[] = "ab\0\0cd";
  int32_t position = 0;
  const char* field = nullptr;
  int32_t length = -1;
  plugin::nextField(bytes, 6, &position, &field, &length);
  EXPECT_STREQ(field, "ab");
  EXPECT_EQ(length, 2);
  EXPECT_EQ(position, 3);
  plugin::nextField(bytes, 6, &position, &field, &length);
  EXPECT_STREQ(field, "");
  EXPECT_EQ(position, 4);
  plugin::nextField(bytes, 6, &position, &field, &length);
  EXPECT_EQ(std::string(field, length), "cd");
}

// Every read stays within the length: the last field may lack its NUL and
// fields past the end are empty. The bytes after the length here are no NUL,
// so a read past the end would show in the field (and ASan sees it).
TEST(NextField, NeverReadsPastTheLength) {
  const char bytes[] = "host\0" "54XXXXXXXX";
  int32_t position = 0;
  const char* field = nullptr;
  int32_t length = -1;
  plugin::nextField(bytes, 7, &position, &field, &length);
  EXPECT_EQ(std::string(field, length), "host");
  plugin::nextField(bytes, 7, &position, &field, &length);
  EXPECT_EQ(std::string(field, length), "54");
  EXPECT_EQ(position, 8);
  for (int i = 0; i < 3; ++i) {
    plugin::nextField(bytes, 7, &position, &field, &length);
    EXPECT_STREQ(field, "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(position, 8);
  }
}

// A dialog answer shorter than five fields (each one a heap block of its
// own, long enough to leave the small-string buffer) was read past its end
// when the database field was looked for.
TEST(ConnectionDialog, AShortAnswerIsReadWithinItsLength) {
  struct Case {
    std::string answer;
    std::string name;
  } cases[] = {
      {"a-long-host-name-without-a-nul", ""},
      {std::string("a-long-host-name.example\0" "5432", 29), ""},
      {std::string("a-long-host-name.example\0" "5432\0" "salesdepartment", 45), "salesdepartment"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.version = 5.0;
    host.dialogAnswer = c.answer;
    plugin::showConnectionDialog();
    ASSERT_EQ(host.added.size(), 1u);
    EXPECT_EQ(host.added[0].name, c.name);
    EXPECT_EQ(host.added[0].description, c.answer);
    EXPECT_EQ(host.liveStrings(), 0);
  }
}

// The opener's connection attempt is refused by the fake socket, so what it
// passed on can be read from the socket without a server.
struct PortCase { std::string field; int32_t port; };

TEST(OpenDataSource, PortIsReadDigitByDigit) {
  const PortCase cases[] = {{"5432", 5432}, {" 54 32", 5432}, {"54a32", 5432}, {"", 0},
                            {"abc", 0}, {"-1", 1}, {"4294967297", 1}};
  for (const PortCase& c : cases) {
    FakeHost host;
    host.nextSocket.connectOutcome = FakeSocket::ConnectOutcome::refused;
    std::string description = std::string("h\0", 2) + c.field + std::string("\0d\0u\0p\0", 8);
    EXPECT_EQ(plugin::openDataSource(description.c_str()), nullptr);
    ASSERT_EQ(host.sockets.size(), 1u);
    EXPECT_EQ(host.lastSocket().port, c.port) << "field '" << c.field << "'";
    EXPECT_EQ(host.lastSocket().host, "h");
    EXPECT_EQ(host.liveStrings(), 0);
  }
}

TEST(OpenDataSource, EmptyFieldsPassEmptyStringsAndTheLoginUsesThem) {
  FakeHost host;
  host.nextSocket.queue(fakehost::msg('R', fakehost::be32(0)));
  host.nextSocket.breakWhenDrained = false;
  std::string description("\0" "5432\0" "sales\0" "\0" "\0", 13);
  plugin::HostObject db = plugin::openDataSource(description.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(host.lastSocket().host, "");
  const std::string packet = host.lastSocket().written();
  ASSERT_EQ(packet.size(), 296u);
  EXPECT_EQ(packet.substr(8, 6), std::string("sales\0", 6));
  EXPECT_EQ(packet[72], '\0') << "empty user";
  auto* object = static_cast<fakehost::DatabaseObject*>(db);
  plugin::engineDefinition.engineClose(object->db);
}

TEST(OpenDataSource, ADescriptionShorterThanFiveFieldsReadsMissingFieldsAsEmpty) {
  FakeHost host;
  host.nextSocket.connectOutcome = FakeSocket::ConnectOutcome::refused;
  // The host pads what it hands over with zero bytes.
  std::string description("srv\0" "77\0\0\0\0\0\0", 12);
  EXPECT_EQ(plugin::openDataSource(description.c_str()), nullptr);
  EXPECT_EQ(host.lastSocket().host, "srv");
  EXPECT_EQ(host.lastSocket().port, 77);
}

}  // namespace
