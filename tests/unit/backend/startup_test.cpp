// Opening a connection: the connect wait, the startup packet, the
// authentication exchange, Connect and connectDB.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include "platform/password_crypt.h"
#else
#include <crypt.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/db_database.h"
#include "backend/startup.h"
#include "engine/engine_callbacks.h"
#include "tests/unit/backend/backend_test_support.h"

namespace {

using namespace backendtest;

// The system's crypt(3) where there is one; on Windows our DES crypt, which
// des_crypt_test holds to libcrypt's answers.
std::string expectedCrypt(const char* key, const char* salt) {
#if defined(_WIN32)
  return platform::cryptPassword(key, salt);
#else
  // crypt answers in a static buffer that its next call overwrites, so the text is copied into a
  // string at once.
  return crypt(key, salt);
#endif
}
using fakehost::FakeSocket;

// The text must not be longer than the field, or the unsigned subtraction wraps to a huge count.
std::string field(const std::string& text, size_t size) {
  return text + std::string(size - text.size(), '\0');
}

std::string startupPacket(const std::string& database, const std::string& user) {
  // The length counts its own word: 4 + 4 + 64 + 32 + 192 = 296. The packet has no type byte in
  // front.
  return be32(296) + be32(0x00010000) + field(database, 64) + field(user, 32) +
         std::string(192, '\0');
}

std::string request(int32_t code) { return "R" + be32(code); }

std::string passwordPacket(const std::string& text) {
  // The 5 is the length word itself plus the closing zero byte, so "secret" is sent with length
  // 11.
  return be32(static_cast<int32_t>(text.size()) + 5) + cstr(text);
}

// A PostgreSQLDatabase object as the fake host keeps it, around its record.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    db.port = 5432;
    db.hostOwned = 1;
    host.constructed[instance()] = &db;
    host.dbHost = "db.example";
    host.dbName = "shop";
    host.dbUser = "ann";
    host.dbPassword = "secret";
    // The count is taken after the host is set up, so TearDown notices host strings that a test,
    // or the code under test, didn't release.
    stringsBefore = host.liveStrings();
  }
  void TearDown() override {
    // Tests that end with a failed Connect leave a null connection here, so closing has to accept
    // null.
    plugin::closeBackendConn(db.conn);
    EXPECT_EQ(host.liveStrings(), stringsBefore) << "host strings left unreleased";
  }
  // Only the address of objectToken matters: it is the key under which the fake host finds the
  // record.
  plugin::HostObject instance() { return &objectToken; }
  bool connect(const std::string& script) {
    // Connect makes its socket itself, so the server's answers must be queued on nextSocket before
    // the call.
    host.nextSocket.queue(script);
    return plugin::Connect(instance());
  }
  std::string message() const { return db.message; }

  fakehost::FakeHost host;
  plugin::DBDatabase db{};
  int objectToken = 0;
  int stringsBefore = 0;
};

TEST_F(Startup, TrustSendsOnlyTheStartupPacket) {
  // The old error code and the closed mark are set so that the checks below show Connect clearing
  // both, and not just finding them at zero.
  db.errorCode = 99;
  db.closed = 1;
  ASSERT_TRUE(connect(request(0)));
  FakeSocket& s = host.lastSocket();
  EXPECT_EQ(s.host, "db.example");
  EXPECT_EQ(s.port, 5432);
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0], startupPacket("shop", "ann"));
  EXPECT_EQ(s.writes[0].size(), 296u);
  ASSERT_NE(db.conn, nullptr);
  EXPECT_EQ(db.conn->socket, &s);
  EXPECT_EQ(db.errorCode, 0);
  EXPECT_EQ(db.hostOwned, 1);
  EXPECT_EQ(db.closed, 0) << "a closed object connects again";
  EXPECT_FALSE(s.closed);
}

TEST_F(Startup, PortPropertyIsUsed) {
  db.port = 6543;
  ASSERT_TRUE(connect(request(0)));
  EXPECT_EQ(host.lastSocket().port, 6543);
}

TEST_F(Startup, CleartextPassword) {
  ASSERT_TRUE(connect(request(3) + request(0)));
  ASSERT_EQ(host.lastSocket().writes.size(), 2u);
  EXPECT_EQ(host.lastSocket().writes[1], passwordPacket("secret"));
}

TEST_F(Startup, CryptPasswordUsesTheSaltAndSendsEighteenBytes) {
  // The two salt bytes follow the request code directly, with no length and no terminator. The
  // final request with code 0 then accepts the login.
  ASSERT_TRUE(connect(request(4) + "ab" + request(0)));
  const std::string expected = expectedCrypt("secret", "ab");
  ASSERT_EQ(expected.size(), 13u);
  ASSERT_EQ(host.lastSocket().writes.size(), 2u);
  EXPECT_EQ(host.lastSocket().writes[1], passwordPacket(expected));
  // The 13 characters of the hash, the 4-byte length and the closing zero byte add up to 18.
  EXPECT_EQ(host.lastSocket().writes[1].size(), 18u);
  EXPECT_EQ(std::string(db.conn->salt, 2), "ab");
}

TEST_F(Startup, SecondPasswordRequestIsAnsweredAgain) {
  // The login is a loop that runs until code 0 arrives, so the second request, with another method
  // and a new salt, must get its own packet.
  ASSERT_TRUE(connect(request(3) + request(4) + "./" + request(0)));
  const auto& writes = host.lastSocket().writes;
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1], passwordPacket("secret"));
  EXPECT_EQ(writes[2], passwordPacket(expectedCrypt("secret", "./")));
}

// The number of writes shows how far the exchange got: 1 means that no password left the client.
struct FailureCase {
  const char* name;
  std::string script;
  std::string message;
  size_t writes;   // the startup packet and any password packets
};

TEST_F(Startup, FailuresCloseTheSocketAndLeaveTheirText) {
  // Only codes 0, 3 and 4 are served, and any other is refused without an answer. The salts that
  // can't be used are also refused before anything is written, so these cases stay at one write.
  // "R" with two more bytes has only half of its four-byte code.
  const FailureCase cases[] = {
      {"no answer", "", "Error getting authentication request", 1},
      {"server error first", msg('E', cstr("FATAL:  no such user")), "FATAL:  no such user", 1},
      {"server error after the password", request(3) + msg('E', cstr("FATAL:  wrong password")),
       "FATAL:  wrong password", 2},
      {"server error after a crypt password", request(4) + "xy" + msg('E', cstr("FATAL:  bad")),
       "FATAL:  bad", 2},
      {"another message", "Nhello", "Expected authentication request", 1},
      {"code cut off", std::string("R\0\0", 3), "Error getting authentication request type", 1},
      {"salt cut off", request(4) + "a", "Error getting password salt", 1},
      {"code 5", request(5), "fe_sendauth: unsupported password mechanism", 1},
      {"code 1", request(1), "fe_sendauth: unsupported password mechanism", 1},
      {"code 2", request(2), "fe_sendauth: unsupported password mechanism", 1},
      {"code -1", request(-1), "fe_sendauth: unsupported password mechanism", 1},
      {"salt libcrypt refuses", request(4) + "!*",
       "fe_sendauth: error sending password authentication", 1},
      {"salt with a zero byte", request(4) + std::string("a\0", 2),
       "fe_sendauth: error sending password authentication", 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The code is cleared because the cases share one record; otherwise the 1 of an earlier
    // failure would satisfy the check.
    db.errorCode = 0;
    EXPECT_FALSE(connect(c.script));
    FakeSocket& s = host.lastSocket();
    EXPECT_EQ(db.errorCode, 1);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(db.conn, nullptr);
    EXPECT_EQ(s.writes.size(), c.writes);
    EXPECT_TRUE(s.closed);
    // Exactly one unlock is expected: none would leak the socket object, and a second would
    // release a reference that isn't held.
    EXPECT_EQ(s.unlocks, 1);
    EXPECT_EQ(host.liveStrings(), stringsBefore);
  }
}

TEST_F(Startup, ServerTextIsCutToTheMessageBuffer) {
  EXPECT_FALSE(connect(msg('E', cstr(std::string(5000, 'e')))));
  // The message buffer holds 4095 characters and the terminating zero, so the rest of the 5000 is
  // dropped.
  EXPECT_EQ(message(), std::string(4095, 'e'));
}

TEST_F(Startup, ConnectWaitOutcomes) {
  ClockHook clock(1000);
  host.nextSocket.connectOutcome = FakeSocket::ConnectOutcome::refused;
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "Invalid port or host");
  EXPECT_FALSE(host.lastSocket().closed) << "a socket that never connected is not closed";
  EXPECT_EQ(host.lastSocket().unlocks, 1);
  EXPECT_EQ(db.errorCode, 1);

  // This socket neither connects nor fails, so only the time limit can end the wait. Nothing may
  // be written to it.
  host.nextSocket.connectOutcome = FakeSocket::ConnectOutcome::never;
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "Socket timed out");
  EXPECT_EQ(host.lastSocket().polls, 100) << "100 polls of 100 ms make the 10 seconds";
  EXPECT_FALSE(host.lastSocket().closed);
  EXPECT_EQ(host.lastSocket().unlocks, 1);
  EXPECT_TRUE(host.lastSocket().writes.empty());
}

TEST_F(Startup, ConnectWaitSurvivesTheTickCounterWrapping) {
  // The limit of 10000 ms added to this start wraps to 4999, so comparing the clock with an end
  // time would stop the wait at once. The unsigned difference between now and the start stays
  // right across the wrap.
  ClockHook clock(0xFFFFFFFFu - 5000);   // wraps after 50 polls
  host.nextSocket.connectOutcome = FakeSocket::ConnectOutcome::never;
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "Socket timed out");
  EXPECT_EQ(host.lastSocket().polls, 100);
}

TEST_F(Startup, NoSocketLeavesTheMessageAsItWas) {
  // The record starts with a known text, because this failure sets the error code but writes no
  // message of its own.
  std::strcpy(db.message, "earlier");
  host.refuseNewInstance = true;
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "earlier");
  EXPECT_EQ(db.errorCode, 1);
}

TEST_F(Startup, NamesFillTheirFieldsOrAreRefusedWhole) {
  // These are the longest names allowed: 63 of 64 and 31 of 32 bytes, so that each field still
  // ends in a zero byte.
  host.dbName = std::string(63, 'd');
  host.dbUser = std::string(31, 'u');
  ASSERT_TRUE(connect(request(0)));
  EXPECT_EQ(host.lastSocket().writes[0], startupPacket(host.dbName, host.dbUser));

  struct NameCase {
    std::string database, user, message;
  };
  const std::string tooLongDatabase =
      "Database name does not fit the startup packet (at most 63 bytes, no zero byte)";
  const std::string tooLongUser =
      "User name does not fit the startup packet (at most 31 bytes, no zero byte)";
  // The names with a zero byte are built with explicit lengths. Sent as they are, the server would
  // read "sh" or "an", so they are refused and not shortened.
  const NameCase cases[] = {
      {std::string(64, 'd'), "ann", tooLongDatabase},
      {std::string("sh\0op", 5), "ann", tooLongDatabase},
      {"shop", std::string(32, 'u'), tooLongUser},
      {"shop", std::string("an\0n", 4), tooLongUser},
  };
  for (const NameCase& c : cases) {
    // The number of sockets is noted first, since a refusal must come before Connect asks the host
    // for one.
    size_t sockets = host.sockets.size();
    host.dbName = c.database;
    host.dbUser = c.user;
    EXPECT_FALSE(plugin::Connect(instance()));
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(host.sockets.size(), sockets) << "refused before any socket is made";
    EXPECT_EQ(db.errorCode, 1);
  }
}

TEST_F(Startup, ReconnectClosesTheOldConnectionFirst) {
  ASSERT_TRUE(connect(request(0)));
  // The reference keeps pointing to the first socket, while lastSocket() moves on with the next
  // Connect.
  FakeSocket& first = host.lastSocket();
  ASSERT_TRUE(connect(request(0)));
  EXPECT_TRUE(first.closed);
  EXPECT_EQ(first.unlocks, 1);
  EXPECT_EQ(db.conn->socket, &host.lastSocket());

  FakeSocket& second = host.lastSocket();
  // The old connection is given up before the new one is tried, so after a refused attempt there
  // is none at all, and db.conn must be null and not point to the closed socket.
  host.nextSocket.connectOutcome = FakeSocket::ConnectOutcome::refused;
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_TRUE(second.closed) << "a failed reconnect leaves no half state";
  EXPECT_EQ(db.conn, nullptr);
  EXPECT_EQ(message(), "Invalid port or host");
}

TEST_F(Startup, ConnectionRecordThatCannotBeMade) {
  AllocatorHook allocator;
  // The socket has already connected when the record's memory is asked for, so this failure has to
  // close and unlock it.
  allocator.failFrom(1);
  EXPECT_FALSE(connect(request(0)));
  // Allocation is restored before the checks, so they can't be hit by the failure themselves.
  allocator.failAt(0);
  EXPECT_EQ(message(), "Out of memory for the connection record");
  EXPECT_TRUE(host.lastSocket().closed);
  EXPECT_EQ(host.lastSocket().unlocks, 1);
}

class ConnectDB : public Startup {
 protected:
  plugin::HostObject open(const std::string& script, const std::string& database = "shop") {
    host.nextSocket.queue(script);
    plugin::HostString* h = host.makeString("server");
    plugin::HostString* d = host.makeString(database);
    plugin::HostString* u = host.makeString("bob");
    plugin::HostString* p = host.makeString("pw");
    plugin::HostObject object = plugin::connectDB(h, 7000, d, u, p, &plugin::engineDefinition);
    // The four strings made above must still be alive after the call, on success and on failure.
    // Releasing them is left to the caller, which the next line does.
    EXPECT_EQ(host.liveStrings(), stringsBefore + 4) << "the caller's strings stay its own";
    for (plugin::HostString* s : {h, d, u, p}) plugin::ZOLTUnlockString(s);
    return object;
  }
};

TEST_F(ConnectDB, AnswersANewDatabaseObject) {
  plugin::HostObject object = open(request(3) + request(0));
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(host.databases.size(), 1u);
  fakehost::DatabaseObject* d = host.databases[0];
  EXPECT_EQ(d, object);
  EXPECT_EQ(d->engine, &plugin::engineDefinition);
  plugin::DBDatabase* made = d->db;
  ASSERT_NE(made, nullptr);
  // The answer must have a record of its own; db belongs to the fixture's object and is not
  // involved here.
  EXPECT_NE(made, &db);
  EXPECT_EQ(made->errorCode, 0);
  EXPECT_EQ(made->hostOwned, 0);
  EXPECT_EQ(made->closed, 0);
  ASSERT_NE(made->conn, nullptr);
  FakeSocket& s = host.lastSocket();
  EXPECT_EQ(s.host, "server");
  EXPECT_EQ(s.port, 7000);
  EXPECT_EQ(s.writes[0], startupPacket("shop", "bob"));
  EXPECT_EQ(s.writes[1], passwordPacket("pw"));
  // The fixture closes only db.conn, so this test releases the new record itself. The connection
  // goes first, because its pointer is lost with the record.
  plugin::closeBackendConn(made->conn);
  std::free(made);
}

TEST_F(ConnectDB, FailureAnswersNull) {
  EXPECT_EQ(open(msg('E', cstr("FATAL:  no"))), nullptr);
  EXPECT_TRUE(host.lastSocket().closed);
  // The database name of 70 bytes exceeds the 63 that fit, so this failure comes before any login,
  // while the one above comes from the server.
  EXPECT_EQ(open(request(0), std::string(70, 'x')), nullptr);
  EXPECT_TRUE(host.databases.empty());
}

TEST(FeSendauth, AnswersOneWhenNothingWasSent) {
  fakehost::FakeHost host;
  // No Connect runs in this test, so the socket is marked as connected by hand before the instance
  // is made from it.
  host.nextSocket.connectCalled = true;
  plugin::BackendConn* conn =
      static_cast<plugin::BackendConn*>(std::calloc(1, sizeof(plugin::BackendConn)));
  plugin::resetBackendConn(conn);
  conn->socket = plugin::PluginNewInstance("socket");
  std::memcpy(conn->salt, "!!", 2);
  EXPECT_EQ(plugin::fe_sendauth(conn, "pw", 4), 1) << "libcrypt refuses the salt";
  // Code 5 is refused for its method. The unusable salt left from the line before plays no part,
  // since only code 4 uses one.
  EXPECT_EQ(plugin::fe_sendauth(conn, "pw", 5), 1);
  EXPECT_TRUE(host.lastSocket().writes.empty());
  std::memcpy(conn->salt, "zz", 2);
  EXPECT_EQ(plugin::fe_sendauth(conn, "a longer password", 4), 0);
  EXPECT_EQ(host.lastSocket().writes[0], passwordPacket(expectedCrypt("a longer password", "zz")));
  // An empty password is still sent, as a packet of 5 bytes: the length word and the zero byte. It
  // counts as an answer, so the result is 0.
  EXPECT_EQ(plugin::fe_sendauth(conn, "", 3), 0);
  EXPECT_EQ(host.lastSocket().writes[1], passwordPacket(""));
  plugin::closeBackendConn(conn);
}

}  // namespace
