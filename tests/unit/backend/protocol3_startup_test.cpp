// The 3.0 startup exchange against a scripted server that plays each
// authentication method for real: the packet, md5 bytes, each SCRAM message
// (the server checks the client's proof and proves itself), refusals, and a
// connection cut at every byte of the server's answers.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/message_io.h"
#include "backend/protocol3_startup.h"
#include "backend/scram_exchange.h"
#include "backend/session_check.h"
#include "backend/startup.h"
#include "platform/secure_hash.h"
#include "protocol/wire_codes.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using namespace proto3test;
using fakehost::FakeSocket;
using plugin::proto3::base64Decode;
using plugin::proto3::base64Encode;

// A null value removes the variable, so a test can go back to the default as well as choose a
// setting.
void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
  // On Windows an empty value makes _putenv_s remove the variable, which matches unsetenv on the
  // other branch.
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
#endif
}
void setProtocolSetting(const char* value) { setEnvironment(plugin::proto3::protocolSetting, value); }

// Returns the raw 32 digest bytes, not hex. A failing primitive is reported through EXPECT and the
// test goes on, so the check that used the value fails as well.
std::string hmac(const std::string& key, const std::string& data) {
  uint8_t out[platform::sha256Size];
  EXPECT_TRUE(platform::hmacSha256(key.data(), key.size(), data.data(), data.size(), out));
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}
std::string sha256(const std::string& data) {
  uint8_t out[platform::sha256Size];
  EXPECT_TRUE(platform::sha256Digest(data.data(), data.size(), out));
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}
// The result is read as a C string, so it relies on the encoder ending its output with a zero. The
// inputs here are short: 32 bytes become 44 characters, far below the 512 of the buffer.
std::string b64(const std::string& bytes) {
  char out[512];
  base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, sizeof out);
  return out;
}
// Text that does not decode gives an empty string. The proof check below counts on this: an empty
// proof is not 32 bytes long and is refused.
std::string unb64(const std::string& text) {
  uint8_t out[512];
  int32_t n = base64Decode(text.data(), text.size(), out, sizeof out);
  return n < 0 ? std::string() : std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}
// Finds "x=value" in a comma-separated SCRAM message. The name must stand at the start or right
// after a comma, so an "r=" inside another value does not match. In "n=,r=abc" the search for
// ",r=" gives 2, the step over the comma gives 3, and the value starts at 5: "abc". The value ends
// only at a comma, so the '=' padding of base64 stays in it. A missing attribute gives "".
std::string attribute(const std::string& message, char name) {
  std::string key = std::string(1, name) + "=";
  size_t at = message.compare(0, 2, key) == 0 ? 0 : message.find("," + key);
  if (at == std::string::npos) return "";
  // A match found by the search points at the comma and must step over it; a match at the very
  // start of the message has none.
  if (at > 0 || message.compare(0, 2, key) != 0) at += 1;
  size_t end = message.find(',', at);
  return message.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

// A server of protocol 3.0 on a fake socket: answers the startup packet with
// its method's request and checks what the client sends.
class Server3 {
 public:
  enum class Method { trust, cleartext, md5, scram };
  Method method = Method::trust;
  std::string user = "ann", password = "secret";
  // Each name carries its own zero byte; the closing empty name of the list is added when the
  // request is sent.
  std::string mechanisms = cstr("SCRAM-SHA-256");
  bool forgeSignature = false;   // answer with a signature of a key it does not have
  bool skipFinal = false;        // accept without proving itself
  bool foreignNonce = false;     // a nonce that does not extend the client's
  // Counts down across all sends of the connection, not per message, so a cut can fall inside any
  // later answer.
  long budget = -1;              // bytes it may still send; -1: no limit
  std::string reports;           // more parameter reports of the session (a database's settings)
  std::string settingAnswer;     // the answer to a setting the client sends after login
  // Holds what was left after the budget cut, so with no limit its size is the number of places
  // where the connection can be cut.
  std::string sent;              // every byte it sent
  // Whole client messages in order, with the startup packet at index 0. SSLRequest and the session
  // query are left out, so the indexes tests use do not depend on them.
  std::vector<std::string> received;
  std::vector<std::string> queries;   // the Query messages after login
  SessionState state;                 // what the session query finds
  bool proofChecked = false;

  // The handler holds this object's address, so the server must stay in place while the socket can
  // still write. Attaching replaces the handler that was there before.
  void attach(FakeSocket& s) {
    s.onWrite = [this](FakeSocket& socket, const std::string& bytes) { onWrite(socket, bytes); };
  }

 private:
  const std::string salt = "pepper and salt!";
  const int iterations = 4096;
  std::string clientFirstBare, serverFirst;

  // Every answer goes through here so that the budget covers the whole conversation. With a budget
  // of 5 and a first message of 9 bytes, 5 bytes go out and the budget drops to 0; each later
  // message is then cut to nothing and is not queued.
  void send(FakeSocket& s, std::string bytes) {
    if (budget >= 0) {
      if (static_cast<long>(bytes.size()) > budget) bytes.resize(static_cast<size_t>(budget));
      budget -= static_cast<long>(bytes.size());
    }
    sent += bytes;
    if (!bytes.empty()) s.queue(bytes);
  }
  // What follows an accepted login, up to ready for queries. The process id 4242 matters later:
  // the session query compares it with the backend's own id. The extra reports come before ready,
  // so the client has them when it decides which settings to send.
  std::string session() {
    return parameter("server_version", "15.4") + parameter("client_encoding", "UTF8") + reports +
           m3('K', be32(4242) + be32(-99)) + ready();
  }
  // Derived from this server's own password field. When a test changes that field, the keys differ
  // from the client's and the proof fails, just as with a wrong password.
  std::string saltedPassword() {
    uint8_t out[platform::sha256Size];
    EXPECT_TRUE(platform::pbkdf2Sha256(password.data(), password.size(), salt.data(), salt.size(),
                                       static_cast<uint32_t>(iterations), out));
    return std::string(reinterpret_cast<char*>(out), sizeof out);
  }
  // The name in the text comes from the user field, not from the startup packet, so a test that
  // logs in as someone else has to set the field too.
  std::string refusal() {
    return fields('E', {{'S', "FATAL"}, {'C', "28P01"},
                        {'M', "password authentication failed for user \"" + user + "\""}});
  }

  // Takes each write as one whole client message. The session query is recognised first, because
  // it shares the type 'Q' with a setting sent after login, and SSLRequest next, because it has no
  // type byte. The rest is recorded, and the number recorded so far tells which step of the login
  // this is. An ASSERT in here leaves only this handler, not the test that called Connect.
  void onWrite(FakeSocket& s, const std::string& bytes) {
    // The session's query after login (a DateStyle SET goes on below).
    if (bytes.compare(0, 1, "Q") == 0 && bytes.find("pg_is_in_recovery") != std::string::npos) {
      queries.push_back(bytes);
      send(s, sessionAnswer(state));
      return;
    }
    // A server without TLS, as these are: SSLRequest gets 'N' (in the default
    // prefer; the Startup3 tests do not ask).
    if (bytes == be32(8) + be32(pgwire::sslRequestCode)) {
      send(s, "N");
      return;
    }
    // Recording comes after the two early returns, since the size of this list is the step counter
    // for the branches below.
    received.push_back(bytes);
    if (received.size() == 1) {   // the startup packet
      switch (method) {
        case Method::trust: send(s, auth(0) + session()); break;
        case Method::cleartext: send(s, auth(3)); break;
        case Method::md5: send(s, auth(5, "\1\2\3\4")); break;
        // The mechanism names are zero-ended strings and one more zero closes the list.
        case Method::scram: send(s, auth(10, mechanisms + std::string(1, '\0'))); break;
      }
      return;
    }
    ASSERT_GE(bytes.size(), 5u);
    // This has to come before the check for 'p', because a setting arrives on the same connection
    // once the login is over. With settingAnswer left empty nothing is sent back.
    if (bytes[0] == 'Q') {   // a setting after login
      send(s, settingAnswer);
      return;
    }
    ASSERT_EQ(bytes[0], 'p');
    // Drops the type byte and the four length bytes, leaving the content alone.
    std::string body = bytes.substr(5);
    if (method == Method::cleartext) {
      // The password travels with its ending zero, so the comparison covers that byte too.
      send(s, body == cstr(password) ? auth(0) + session() : refusal());
    } else if (method == Method::md5) {
      // md5 of "secretann", then of its hex and the salt 01 02 03 04.
      send(s, body == cstr("md59009ce60b9ca97f1e752376843d1309e") ? auth(0) + session() : refusal());
    } else if (received.size() == 2) {   // SASLInitialResponse
      // 14 is the 13 characters of the mechanism name plus its zero. Comparing the zero as well
      // keeps a longer name such as the PLUS variant from passing.
      ASSERT_EQ(body.compare(0, 14, cstr("SCRAM-SHA-256")), 0);
      // The client-first message starts after those 14 bytes and a four-byte length.
      std::string first = body.substr(18);
      ASSERT_EQ(first.compare(0, 3, "n,,"), 0) << "no channel binding";
      // The signed text uses the message without its "n,," header, so the header is cut off before
      // the message is kept.
      clientFirstBare = first.substr(3);
      std::string nonce = attribute(clientFirstBare, 'r');
      // A correct server appends its own part to the client's nonce. The foreign variant keeps the
      // same form but has another beginning, so only the client's prefix check can catch it.
      std::string combined = (foreignNonce ? std::string("someone else") : nonce) + "+server/part";
      // Kept exactly as sent, because both sides sign these bytes; rebuilding them differently
      // later would break the proof.
      serverFirst = "r=" + combined + ",s=" + b64(salt) + ",i=" + std::to_string(iterations);
      send(s, auth(11, serverFirst));
    } else {   // SASLResponse: check the proof as a server does, then prove ourselves
      std::string final = body;
      // The proof cannot cover itself, so the signed part of the final message ends just before
      // ",p=".
      std::string withoutProof = final.substr(0, final.find(",p="));
      // The text both sides sign: client-first without its header, server-first, and client-final
      // without the proof, joined by commas.
      std::string auth_ = clientFirstBare + "," + serverFirst + "," + withoutProof;
      std::string salted = saltedPassword();
      std::string storedKey = sha256(hmac(salted, "Client Key"));
      std::string proof = unb64(attribute(final, 'p'));
      std::string signature = hmac(storedKey, auth_);
      std::string clientKey(32, '\0');
      // The client sent its key XORed with the signature, so the same XOR gives the key back. The
      // server does not need the client key beforehand: hashing the recovered one has to give the
      // stored key. A short proof ends the loop early and then fails the size check.
      for (size_t i = 0; i < 32 && i < proof.size(); ++i) clientKey[i] = proof[i] ^ signature[i];
      // "biws" is base64 of "n,,": the final message repeats the header of the first one,
      // confirming that no channel binding was used.
      EXPECT_EQ(attribute(final, 'c'), "biws");
      proofChecked = proof.size() == 32 && sha256(clientKey) == storedKey;
      if (!proofChecked) {
        send(s, refusal());
        return;
      }
      // The forged variant is well formed and has the right length, but it is made from another
      // key, so only a real comparison by the client rejects it.
      std::string serverKey = hmac(forgeSignature ? std::string("not the key") : salted, "Server Key");
      std::string finalMessage = "v=" + b64(hmac(serverKey, auth_));
      // With skipFinal the login is accepted without the signature message. Everything goes out in
      // one send, so the client finds the acceptance where it expects the signature.
      send(s, (skipFinal ? std::string() : auth(12, finalMessage)) + auth(0) + session());
    }
  }
};

// Connects the plugin through a fake host to scripted sockets, with the protocol fixed to 3.0.
// Tests arm host.nextSocket, call Connect and then look at db and at the sockets the host has
// collected.
class Startup3 : public ::testing::Test {
 protected:
  // The settings string is given its length because it holds zero bytes: 7 + 1 for the name and 7
  // + 1 for the value make 16. Without the length it would stop after "sslmode".
  void SetUp() override {
    setProtocolSetting("3");
    // These servers have no TLS and are not asked for it (tls_start_test.cpp
    // asks). With settings the host offers, a failure text ends without "\n".
    host.dbSettings = std::string("sslmode\0disable\0", 16);
    db.port = 5432;
    db.hostOwned = 1;
    // Ties db to the address that instance() returns, which is the handle each test passes to
    // Connect.
    host.constructed[instance()] = &db;
    host.dbHost = "db.example";
    host.dbName = "shop";
    host.dbUser = "ann";
    host.dbPassword = "secret";
    // Taken last, so that the comparison in TearDown counts only what the test itself left behind.
    stringsBefore = host.liveStrings();
  }
  // The connection is closed before the strings are counted, so strings it may still hold are not
  // taken for leaks. Tests that failed to connect or closed it themselves arrive here with a null
  // conn. The variable is cleared because the environment outlives the fixture.
  void TearDown() override {
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    setProtocolSetting(nullptr);
    EXPECT_EQ(host.liveStrings(), stringsBefore) << "host strings left unreleased";
  }
  // Only the address matters as a handle; the value of the int is not used.
  plugin::HostObject instance() { return &objectToken; }
  bool connect(Server3& server) {
    server.attach(host.nextSocket);
    return plugin::Connect(instance());
  }
  std::string message() const { return db.message; }

  fakehost::FakeHost host;
  plugin::DBDatabase db{};
  int objectToken = 0;
  int stringsBefore = 0;
};

// Builds the expected packet byte for byte. It has no type byte, and its length counts itself. For
// "ann" and "shop" the body is 4 + 5 + 4 + 9 + 5 + 16 + 5 + 1 = 49 bytes, so the length field says
// 53. The last zero ends the list of names and values.
std::string startupPacket3(const std::string& user, const std::string& database) {
  // Only what a pooler takes: the other settings are set after login.
  std::string body = be32(0x00030000) + cstr("user") + cstr(user) + cstr("database") +
                     cstr(database) + cstr("client_encoding") + cstr("UTF8") + std::string(1, '\0');
  return be32(static_cast<int32_t>(body.size()) + 4) + body;
}

TEST_F(Startup3, TrustSendsTheSessionSettingsAndKeepsTheSessionData) {
  Server3 server;
  ASSERT_TRUE(connect(server));
  // One message means that nothing but the startup packet was sent apart from the session query,
  // which the server keeps in its own list.
  ASSERT_EQ(server.received.size(), 1u);
  EXPECT_EQ(server.received[0], startupPacket3("ann", "shop"));
  ASSERT_NE(db.conn, nullptr);
  EXPECT_EQ(db.conn->protocol3, 1);
  // "15.4" becomes 15 * 10000 + 4.
  EXPECT_EQ(db.conn->serverVersion, 150004);
  EXPECT_EQ(db.conn->backendPid, 4242);
  // A negative secret shows that the four bytes are kept as a signed value, unchanged.
  EXPECT_EQ(db.conn->backendSecret, -99);
  EXPECT_EQ(db.errorCode, 0);
  EXPECT_EQ(host.sockets.size(), 1u) << "3.0 asked for: no 1.0 attempt first";
}

// The database's day-month order governs how dates are read: the session gets
// ISO output in that order after login, and nothing when the output is ISO.
TEST_F(Startup3, DateStyleKeepsTheDatabasesOrder) {
  struct Case {
    const char* reported;
    const char* statement;   // "" when none is sent
  };
  // Each non-ISO style is replaced, keeping only an order that is recognised. The row with "drop
  // table" reports something that is no order, and the statement then names ISO alone: the
  // reported text is not copied into the SQL.
  const Case cases[] = {
      {"SQL, DMY", "SET DateStyle = 'ISO, DMY'"},
      {"German, DMY", "SET DateStyle = 'ISO, DMY'"},
      {"Postgres, YMD", "SET DateStyle = 'ISO, YMD'"},
      {"SQL, MDY", "SET DateStyle = 'ISO, MDY'"},
      {"SQL, '; drop table t; --", "SET DateStyle = 'ISO'"},
      {"ISO, DMY", ""},
      {"ISO, MDY", ""},
  };
  for (const Case& c : cases) {
    Server3 server;
    server.reports = parameter("DateStyle", c.reported) + parameter("standard_conforming_strings", "on");
    // The answer needs the ready message as well, since the client must see the end of the
    // statement before it goes on.
    server.settingAnswer = m3('C', cstr("SET")) + ready();
    ASSERT_TRUE(connect(server)) << c.reported << ": " << message();
    if (*c.statement == 0) {
      EXPECT_EQ(server.received.size(), 1u) << c.reported;
    } else {
      ASSERT_EQ(server.received.size(), 2u) << c.reported;
      EXPECT_EQ(server.received[1], m3('Q', cstr(c.statement))) << c.reported;
    }
    // Each row starts without a connection, and the server of this row goes away at the end of the
    // loop body.
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
  }
}

// The login itself succeeds here and only the SET is refused. The connect must still fail, because
// a session left with another date style would have its dates read wrongly; the server's own words
// reach the message.
TEST_F(Startup3, RefusedDateStyleFailsTheConnect) {
  Server3 server;
  server.reports = parameter("DateStyle", "SQL, DMY");
  server.settingAnswer = fields('E', {{'S', "ERROR"}, {'C', "42501"}, {'M', "not allowed"}}) + ready();
  EXPECT_FALSE(connect(server));
  EXPECT_NE(message().find("not allowed"), std::string::npos) << message();
  EXPECT_EQ(db.conn, nullptr);
}

// 63 bytes is the longest name that is accepted. The test takes both names at that length and then
// goes one byte over with the user name.
TEST_F(Startup3, NamesOfTheServersLength) {
  host.dbUser = std::string(63, 'u');
  host.dbName = std::string(63, 'd');
  Server3 server;
  server.user = host.dbUser;
  ASSERT_TRUE(connect(server)) << message();
  EXPECT_EQ(server.received[0], startupPacket3(host.dbUser, host.dbName));
  plugin::closeBackendConn(db.conn);
  db.conn = nullptr;
  host.dbUser = std::string(64, 'u');
  // The host keeps the sockets of earlier connects, so the count is taken first and compared
  // instead of expecting zero.
  size_t sockets = host.sockets.size();
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "User name does not fit the startup packet (at most 63 bytes, no zero byte)");
  EXPECT_EQ(host.sockets.size(), sockets) << "refused before any socket is made";
}

TEST_F(Startup3, PasswordMethods) {
  struct MethodCase {
    const char* name;
    Server3::Method method;
    std::string sentPassword;   // the password packet's body
  };
  const MethodCase cases[] = {
      {"cleartext", Server3::Method::cleartext, cstr("secret")},
      {"md5", Server3::Method::md5, cstr("md59009ce60b9ca97f1e752376843d1309e")},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    Server3 server;
    server.method = c.method;
    ASSERT_TRUE(connect(server)) << message();
    ASSERT_EQ(server.received.size(), 2u);
    // Compares the whole message, so the type, the length and the ending zero are checked along
    // with the text.
    EXPECT_EQ(server.received[1], m3('p', c.sentPassword));
    EXPECT_EQ(db.conn->protocol3, 1);
  }
}

// A full exchange takes three client messages: startup packet, initial response and final
// response. The offsets below skip the five bytes of type and length first.
TEST_F(Startup3, ScramProvesThePasswordAndChecksTheServer) {
  Server3 server;
  server.method = Server3::Method::scram;
  ASSERT_TRUE(connect(server)) << message();
  EXPECT_TRUE(server.proofChecked);
  ASSERT_EQ(server.received.size(), 3u);
  // 18 is 14 bytes for the zero-ended name plus the four-byte length. The 32 it holds is the 8
  // characters "n,,n=,r=" and a nonce of 24.
  EXPECT_EQ(server.received[1].substr(5, 18), cstr("SCRAM-SHA-256") + be32(32))
      << "the mechanism, then the client-first message's length";
  // 5 + 18 = 23 is where the client-first message begins. The name after "n=" is empty, as the
  // server already has the user from the startup packet.
  EXPECT_EQ(server.received[1].substr(23, 8), "n,,n=,r=");

  // Two exchanges never share a nonce.
  std::string firstNonce = attribute(server.received[1].substr(26), 'r');
  Server3 again;
  again.method = Server3::Method::scram;
  ASSERT_TRUE(connect(again));
  EXPECT_NE(attribute(again.received[1].substr(26), 'r'), firstNonce);
}

TEST_F(Startup3, RefusalsAndFailures) {
  struct FailureCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each one
    // changes a fresh server before the connect.
    void (*prepare)(Server3&);
    std::string message;
  };
  const FailureCase cases[] = {
      {"wrong password",
       [](Server3& s) {
         s.method = Server3::Method::scram;
         s.password = "other";
       },
       "FATAL:  password authentication failed for user \"ann\""},
      {"wrong cleartext password",
       [](Server3& s) {
         s.method = Server3::Method::cleartext;
         s.password = "other";
       },
       "FATAL:  password authentication failed for user \"ann\""},
      {"a server signature that does not verify",
       [](Server3& s) {
         s.method = Server3::Method::scram;
         s.forgeSignature = true;
       },
       "SCRAM authentication failed: the server's signature does not verify (it does not know "
       "the password)"},
      {"a server that accepts without proving itself",
       [](Server3& s) {
         s.method = Server3::Method::scram;
         s.skipFinal = true;
       },
       "SCRAM authentication failed: the server accepted the login without proving it knows the "
       "password"},
      {"a nonce that does not extend ours",
       [](Server3& s) {
         s.method = Server3::Method::scram;
         s.foreignNonce = true;
       },
       "SCRAM authentication failed: the server's nonce does not extend the client's"},
      {"only SCRAM-SHA-256-PLUS without TLS",
       [](Server3& s) {
         s.method = Server3::Method::scram;
         s.mechanisms = cstr("SCRAM-SHA-256-PLUS");
       },
       "server offered SCRAM-SHA-256-PLUS authentication over a non-SSL connection"},
      {"an unknown mechanism",
       [](Server3& s) {
         s.method = Server3::Method::scram;
         s.mechanisms = cstr("OAUTHBEARER");
       },
       "the server asks for an authentication method the plugin does not speak (request 10); "
       "connect through pggate, which reaches such servers through libpq"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Server3 server;
    c.prepare(server);
    EXPECT_FALSE(connect(server));
    EXPECT_EQ(message(), c.message);
    // Every row must leave the same state behind: an error code, no connection, a closed socket
    // and exactly one unlock. Two unlocks would mean that the failure path cleaned up twice.
    EXPECT_EQ(db.errorCode, 1);
    EXPECT_EQ(db.conn, nullptr);
    EXPECT_TRUE(host.lastSocket().closed);
    EXPECT_EQ(host.lastSocket().unlocks, 1);
  }
}

TEST_F(Startup3, RequestsNeedingWhatThePluginLacksNamePggate) {
  // The request is queued before the client writes anything, so no Server3 is needed. The list
  // takes in -1, so that a code outside the known range ends in the same refusal.
  for (int32_t code : {2, 4, 6, 7, 8, 9, 13, -1}) {
    SCOPED_TRACE(code);
    host.nextSocket.queue(auth(code));
    EXPECT_FALSE(plugin::Connect(instance()));
    EXPECT_NE(message().find("connect through pggate"), std::string::npos) << message();
    // The single write is the startup packet.
    EXPECT_EQ(host.lastSocket().writes.size(), 1u) << "nothing sent after the refusal";
  }
}

// The text is the severity, a colon, two spaces and the message. The second error comes after the
// login was accepted and has no V field, so it shows that S is enough and that a late refusal
// reads the same way.
TEST_F(Startup3, ServerErrorsReadAsThe1_0PathHasThem) {
  host.nextSocket.queue(fields('E', {{'S', "FATAL"}, {'V', "FATAL"}, {'C', "3D000"},
                                     {'M', "database \"shop\" does not exist"}}));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "FATAL:  database \"shop\" does not exist");
  host.nextSocket.queue(auth(0) + fields('E', {{'S', "FATAL"}, {'M', "too many clients"}}));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "FATAL:  too many clients");
}

TEST_F(Startup3, BadInputDuringStartup) {
  struct BadCase {
    const char* name;
    std::string script;
    std::string message;
  };
  // Each script is all the client ever gets. A length counts its own four bytes, so 2 is
  // impossible, and the huge one must be refused by its value instead of being waited for. The md5
  // request carries two salt bytes where four are needed. The last row accepts the login and then
  // ends before ready.
  const BadCase cases[] = {
      {"nothing", "", "Error getting authentication request"},
      {"a length below its own bytes", std::string("R") + be32(2), "the server's startup answer is not protocol 3.0 (a bad message length)"},
      {"a huge length", std::string("R") + be32(0x7FFFFFF0), "the server's startup answer is not protocol 3.0 (a bad message length)"},
      {"another message", complete("SELECT 1"), "Expected authentication request"},
      {"an empty request", m3('R'), "Error getting authentication request type"},
      {"md5 without its salt", auth(5, "\1\2"), "Error getting password salt"},
      {"a query answer before ready", auth(0) + complete("SELECT 1"),
       "unexpected message from the server before it was ready for queries"},
      {"broken before ready", auth(0) + parameter("server_version", "12.1"),
       "the connection broke before the server was ready for queries"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    host.nextSocket.queue(c.script);
    EXPECT_FALSE(plugin::Connect(instance()));
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(host.lastSocket().closed);
  }
}

// A complete run first shows how many bytes the server sends, and the login is then repeated with
// each smaller budget. The total includes the answer to the session query, so a cut after the
// login is covered too. The full length is left out of the loop because that login succeeds.
TEST_F(Startup3, ConnectionCutAtEveryByteOfEachMethod) {
  for (Server3::Method method : {Server3::Method::trust, Server3::Method::cleartext,
                                 Server3::Method::md5, Server3::Method::scram}) {
    Server3 whole;
    whole.method = method;
    ASSERT_TRUE(connect(whole)) << message();
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    for (size_t cut = 0; cut < whole.sent.size(); ++cut) {
      SCOPED_TRACE(std::to_string(static_cast<int>(method)) + " cut at " + std::to_string(cut));
      Server3 server;
      server.method = method;
      server.budget = static_cast<long>(cut);
      // Stops at once if a cut login succeeds, since the rows after it assume that no connection
      // is open.
      ASSERT_FALSE(connect(server));
      EXPECT_FALSE(message().empty());
      EXPECT_EQ(db.conn, nullptr);
      EXPECT_TRUE(host.lastSocket().closed);
      EXPECT_EQ(host.lastSocket().unlocks, 1);
    }
  }
}

class Fallback : public Startup3 {
 protected:
  void SetUp() override {
    // The base sets the protocol to "3", so the variable has to be cleared after it; in the other
    // order the fallback would not be tested.
    Startup3::SetUp();
    setProtocolSetting(nullptr);
  }
};

TEST_F(Fallback, RefusedProtocol1IsFollowedAtOnceBy3) {
  Server3 server;
  server.method = Server3::Method::scram;
  // The 1.0 server text of a server that speaks only 3.0, then the same server again.
  host.nextSocket.queue(
      fakehost::msg('E', cstr("FATAL:  unsupported frontend protocol 1.0: server supports 3.0 to 3.0\n")));
  // Runs when the first socket writes its 1.0 packet. By then nextSocket stands for the second
  // connection, so the 3.0 server is attached to that one.
  host.nextSocket.onWrite = [&](FakeSocket&, const std::string&) { server.attach(host.nextSocket); };
  ASSERT_TRUE(plugin::Connect(instance())) << message();
  ASSERT_EQ(host.sockets.size(), 2u);
  EXPECT_TRUE(host.sockets[0]->closed);
  // The 1.0 startup packet has a fixed size, and that tells it from the 3.0 one.
  EXPECT_EQ(host.sockets[0]->writes[0].size(), 296u) << "1.0 first";
  EXPECT_EQ(host.sockets[1]->writes[0], startupPacket3("ann", "shop"));
  EXPECT_EQ(host.sockets[1]->port, 5432);
  EXPECT_EQ(db.conn->protocol3, 1);
  EXPECT_TRUE(server.proofChecked);
}

TEST_F(Fallback, AnyRefusalBeforeAuthenticationOrSilenceIsFollowedBy3) {
  struct Case {
    const char* what;
    std::string answer1;   // what the 1.0 attempt gets
  };
  // The German and the reworded texts show that the second attempt does not hang on the English
  // wording. The last row gives no answer at all before the connection ends.
  const Case cases[] = {
      {"German", fakehost::msg('E', cstr("FATAL:  nicht unterst\xc3\xbctztes Frontend-Protokoll 1.0: "
                                         "Server unterst\xc3\xbctzt 3.0 bis 3.0\n"))},
      {"another wording", fakehost::msg('E', cstr("no thanks"))},
      {"closed without a word", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server3 server;
    host.nextSocket.queue(c.answer1);
    host.nextSocket.breakWhenDrained = true;
    host.nextSocket.onWrite = [&](FakeSocket&, const std::string&) { server.attach(host.nextSocket); };
    // Sockets add up over the rows, so the 3.0 attempt of this row is at before + 1.
    size_t before = host.sockets.size();
    ASSERT_TRUE(plugin::Connect(instance())) << message();
    ASSERT_EQ(host.sockets.size(), before + 2);
    EXPECT_EQ(host.sockets[before + 1]->writes[0], startupPacket3("ann", "shop"));
    EXPECT_EQ(db.conn->protocol3, 1);
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
  }
}

TEST_F(Fallback, RefusalsAfterAuthenticationBeganAreNotRetried) {
  // In 1.0 framing the request is a type byte and a code with no length. Once it has arrived the
  // server clearly speaks 1.0, so the error after it is final and no second socket is made.
  host.nextSocket.queue("R" + be32(3) + fakehost::msg('E', cstr("FATAL:  password authentication failed")));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(host.sockets.size(), 1u);
  EXPECT_EQ(message(), "FATAL:  password authentication failed");
}

// An error text that never ends is cut off at the ceiling and fails the login
// at once: a broken stream, not a refusal of 1.0, so no 3.0 attempt follows.
TEST_F(Fallback, ARefusalPastTheTextCeilingIsNotRetried) {
  host.nextSocket.queue("E");
  // 20 pieces of 64 KiB are 1,310,720 bytes with no zero among them, so the text has no end to
  // find.
  for (int i = 0; i < 20; ++i) host.nextSocket.queue(std::string(64 * 1024, 'A'));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(host.sockets.size(), 1u) << "no second connection";
  EXPECT_TRUE(host.sockets[0]->closed);
  EXPECT_EQ(message(), plugin::textTooLongText);
}

TEST_F(Fallback, WhichRefusalIsReported) {
  struct Case {
    const char* what;
    std::string answer1, answer3;
    std::string expected;
  };
  // A 3.0 refusal that can be read wins over the 1.0 one. In the first row the 3.0 attempt gets an
  // answer in 1.0 framing, where text stands in place of the length, so the earlier words are
  // reported instead.
  const Case cases[] = {
      // A peer that speaks 1.0 only answers 3.0 in its own framing: its 1.0 words tell why.
      {"a 1.0-only peer", fakehost::msg('E', cstr("FATAL:  database \"x\" does not exist")),
       fakehost::msg('E', cstr("FATAL:  bad startup packet")), "FATAL:  database \"x\" does not exist"},
      {"both refuse", fakehost::msg('E', cstr("nein")),
       error("no pg_hba.conf entry for host", "FATAL"), "FATAL:  no pg_hba.conf entry for host"},
      {"both silent", std::string(), std::string(),
       "Error getting authentication request"},
      {"silent 1.0, 3.0 refuses", std::string(), error("too many connections", "FATAL"),
       "FATAL:  too many connections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.nextSocket.queue(c.answer1);
    host.nextSocket.breakWhenDrained = true;
    const std::string answer3 = c.answer3;
    // Called for the first socket's write; it prepares the second socket with this row's 3.0
    // answer and lets it break after that.
    host.nextSocket.onWrite = [&, answer3](FakeSocket&, const std::string&) {
      host.nextSocket.queue(answer3);
      host.nextSocket.breakWhenDrained = true;
    };
    EXPECT_FALSE(plugin::Connect(instance()));
    // Compared without trailing newlines, so that a row states only the words.
    std::string text = message();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(text, c.expected);
    EXPECT_FALSE(text.empty());
  }
}

TEST(Md5Password, KnownValue) {
  // Room for "md5", 32 hex digits and the ending zero: 3 + 32 + 1.
  char out[36];
  ASSERT_TRUE(plugin::proto3::md5PasswordText("secret", "ann", "\1\2\3\4", out));
  EXPECT_STREQ(out, "md59009ce60b9ca97f1e752376843d1309e");
  ASSERT_TRUE(plugin::proto3::md5PasswordText("", "", "\0\0\0\0", out));
  EXPECT_EQ(std::strlen(out), 35u);
}


// The session query after login: every 3.0 login sets what the startup did
// not send, where the session keeps it; behind a pooler it refuses instead.
TEST_F(Startup3, SessionSettingsAreSetAfterLoginOrRefusedBehindAPooler) {
  Server3 server;
  ASSERT_TRUE(connect(server)) << message();
  // One query both reads the session and sets what is missing. Its condition holds the 4242 from
  // the server's key message, so the settings run only on the backend the client was told about.
  ASSERT_EQ(server.queries.size(), 1u);
  // Sent through the literal rewrite, so its literals read the same under any setting.
  EXPECT_NE(server.queries[0].find("pg_catalog.pg_backend_pid() = 4242 then "
                                   "pg_catalog.set_config(E'bytea_output', E'escape', false)"),
            std::string::npos)
      << server.queries[0];
  plugin::closeBackendConn(db.conn);
  db.conn = nullptr;

  // A pooler's backend key is its own: set_config never runs and answers none.
  Server3 pooled;
  // The empty second halves stand for settings that were not applied. Of the three values only
  // "hex" stops the login, and the message names bytea_output alone.
  pooled.state.settings = {{"postgres", std::nullopt}, {"hex", std::nullopt}, {"1", std::nullopt}};
  ASSERT_FALSE(connect(pooled));
  EXPECT_EQ(message(),
            "the session has bytea_output=hex, and a pooler is in front of the server (its backend "
            "key is not the server's): it may hand each transaction another server session, where "
            "a SET after login would not hold; set them on the role: ALTER ROLE \"ann\" SET "
            "bytea_output = 'escape'");
  EXPECT_EQ(db.conn, nullptr);
  EXPECT_TRUE(host.lastSocket().closed);

  // The role's settings in place: the same pooler serves.
  Server3 settled;
  // Nothing was applied here either. The login passes because the values already there serve, so a
  // pooler as such is no reason to refuse.
  settled.state.settings = {{"postgres", std::nullopt}, {"escape", std::nullopt}, {"3", std::nullopt}};
  ASSERT_TRUE(connect(settled)) << message();
}

// Without settings to apply the query only reads the server's state, and the process id does not
// appear in it. With them the id guards each change.
TEST(SessionQuery, OneRoundTripReadsThenSets) {
  EXPECT_EQ(plugin::sessionQuery(false, 7),
            "select pg_catalog.pg_is_in_recovery(), "
            "pg_catalog.current_setting('transaction_read_only') = 'on'");
  const std::string q = plugin::sessionQuery(true, 7);
  // Each setting is read before the expression that sets it, only on the server's own backend.
  EXPECT_LT(q.find("current_setting('IntervalStyle')"), q.find("set_config('IntervalStyle'"));
  EXPECT_NE(q.find("case when pg_catalog.pg_backend_pid() = 7 then"), std::string::npos);
}

// Several hosts: scripted per host by where each socket goes.
class HostList : public Startup3 {
 protected:
  void SetUp() override {
    Startup3::SetUp();
    host.dbHost = "down,standby,primary";
    // Called for each socket as it connects. It records the target, then either refuses or puts a
    // server of its own on the socket, so each host can report a different state to the session
    // query.
    host.onDirectConnect = [this](FakeSocket& s) {
      tried.push_back(s.host + ":" + std::to_string(s.port));
      if (s.host == "down") {
        s.connectOutcome = FakeSocket::ConnectOutcome::refused;
        return;
      }
      servers.emplace_back(new Server3);
      servers.back()->state.inRecovery = s.host == "standby";
      servers.back()->state.readOnly = s.host == "standby";
      servers.back()->attach(s);
    };
  }
  // Replaces all settings, including the sslmode=disable of the base fixture. These tests
  // therefore run with the default mode, and the server answers SSLRequest with 'N'.
  void settings(const std::string& pairs) { host.dbSettings = pairs; }
  static std::string pair(const std::string& key, const std::string& value) {
    return key + std::string(1, '\0') + value + std::string(1, '\0');
  }
  // Held by pointer because the socket handlers keep the servers' addresses; storing them by value
  // would move them when the vector grows.
  std::vector<std::unique_ptr<Server3>> servers;
  std::vector<std::string> tried;
};

TEST_F(HostList, TargetSessionAttrsPickTheHost) {
  struct Case {
    const char* attrs;
    const char* lands;   // the host connected, or null when none serves
  };
  // The search stops at the first host that suits, so "any" lands on the standby: it stands before
  // the primary in the list.
  const Case cases[] = {
      {"any", "standby:5432"},           {"read-write", "primary:5432"},
      {"primary", "primary:5432"},       {"read-only", "standby:5432"},
      {"standby", "standby:5432"},       {"prefer-standby", "standby:5432"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    tried.clear();
    settings(pair("target_session_attrs", c.attrs));
    ASSERT_TRUE(plugin::Connect(instance())) << message();
    // The last host tried is the one connected, since nothing is tried after a success.
    EXPECT_EQ(tried.back(), c.lands);
    EXPECT_EQ(tried.front(), "down:5432") << "the list is tried in its order";
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
  }
}

TEST_F(HostList, PreferStandbyFallsBackToAnyAndTheErrorNamesEveryHost) {
  host.dbHost = "down,primary";
  settings(pair("target_session_attrs", "prefer-standby"));
  ASSERT_TRUE(plugin::Connect(instance())) << message();
  // The first pass looks for a standby and finds none, so the whole list is tried again with any
  // server allowed: two hosts, four tries.
  EXPECT_EQ(tried, (std::vector<std::string>{"down:5432", "primary:5432", "down:5432",
                                             "primary:5432"}));
  plugin::closeBackendConn(db.conn);
  db.conn = nullptr;

  host.dbHost = "down,primary";
  // Ports pair with hosts by position: 5433 goes to "down" and 5434 to "primary". With plain
  // "standby" there is no second pass, and the message has one line for each host.
  settings(pair("target_session_attrs", "standby") + pair("port", "5433,5434"));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(),
            "connection to server at \"down\", port 5433 failed: Invalid port or host\n"
            "connection to server at \"primary\", port 5434 failed: server is not in hot standby "
            "mode\n");
  EXPECT_EQ(db.errorCode, 1);
  // Covers the sockets of both connects, the refused, the rejected and the used ones.
  for (FakeSocket* s : host.sockets) EXPECT_EQ(s->unlocks, 1);
}

TEST_F(HostList, ListsAndValuesThatCannotBeRead) {
  struct Case {
    std::string settings;
    const char* message;
  };
  // Counts that do not match and values that do not parse are found while the settings are read.
  // The list of tried hosts is not cleared between rows, so it must stay empty throughout.
  const Case cases[] = {
      {pair("port", "1,2"), "could not match 2 port numbers to 3 hosts"},
      {pair("port", "1,x,3"), "invalid port number: \"x\""},
      {pair("target_session_attrs", "master"), "invalid target_session_attrs value: \"master\""},
      {pair("load_balance_hosts", "yes"), "invalid load_balance_hosts value: \"yes\""},
      {pair("connect_timeout", "ten"),
       "invalid integer value \"ten\" for connection option \"connect_timeout\""},
      {pair("hostaddr", "127.0.0.1"), "could not match 3 host names to 1 hostaddr values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    settings(c.settings);
    EXPECT_FALSE(plugin::Connect(instance()));
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(tried.empty()) << "refused before any host is tried";
  }
}

// With a single host the text has no "connection to server at" prefix. An empty host name is a
// valid entry and leads to the folder of the local socket.
TEST_F(HostList, OneHostKeepsItsOwnTextAndAnEmptyEntryIsTheSocketFolder) {
  host.dbHost = "down";
  settings(std::string());
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "Invalid port or host");
  host.dbHost = "";
  ASSERT_TRUE(plugin::Connect(instance())) << message();
#if !defined(_WIN32)
  EXPECT_EQ(tried.back(), "/var/run/postgresql:5432");
#endif
}

// Every host refuses, so the search has to go through the whole list. The order is random, so the
// names are sorted before comparing; four distinct names in four tries mean none was repeated or
// left out.
TEST_F(HostList, LoadBalancingTriesEveryHostOnce) {
  host.dbHost = "a,b,c,d";
  host.onDirectConnect = [this](FakeSocket& s) {
    tried.push_back(s.host);
    s.connectOutcome = FakeSocket::ConnectOutcome::refused;
  };
  settings(pair("load_balance_hosts", "random"));
  EXPECT_FALSE(plugin::Connect(instance()));
  std::vector<std::string> sorted = tried;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(HostList, ApplicationNameAndOptionsGoInTheStartupPacket) {
  host.dbHost = "primary";
  settings(pair("application_name", "shop app") + pair("options", "-c work_mem=8MB"));
  ASSERT_TRUE(plugin::Connect(instance())) << message();
  // Index 0 is the startup packet even though SSLRequest went out first, because the server does
  // not record that one.
  const std::string& packet = servers.back()->received[0];
  EXPECT_NE(packet.find(cstr("application_name") + cstr("shop app")), std::string::npos);
  EXPECT_NE(packet.find(cstr("options") + cstr("-c work_mem=8MB")), std::string::npos);
  EXPECT_EQ(packet.find("IntervalStyle"), std::string::npos) << "a pooler refuses it by name";
}

TEST_F(HostList, AnEmptyPasswordIsNoneWhenTheServerAsks) {
  host.dbHost = "primary";
  host.dbPassword = "";
  settings(std::string());
  // Replaces the fixture's handler, so the host gets a server that asks for an md5 password.
  host.onDirectConnect = [this](FakeSocket& s) {
    servers.emplace_back(new Server3);
    servers.back()->method = Server3::Method::md5;
    servers.back()->attach(s);
  };
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "fe_sendauth: no password supplied");
  // The one message is the startup packet. The login ends at the client, without a hash of an
  // empty password being sent.
  EXPECT_EQ(servers.back()->received.size(), 1u) << "nothing sent for the request";
}


#if !defined(_WIN32)
TEST_F(HostList, ThePasswordFileGivesThePasswordOnlyWhereNoneWasGiven) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/pgpass_connect_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Host, port, database and user all match this connection; the last field is the password.
  const std::string lines = "primary:5432:shop:ann:from-file\n";
  ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(fd);
  host.dbHost = "primary";
  host.onDirectConnect = [this](FakeSocket& s) {
    servers.emplace_back(new Server3);
    servers.back()->method = Server3::Method::cleartext;
    // This server accepts only the file's password, so the first connect can succeed only if the
    // file was read.
    servers.back()->password = "from-file";
    servers.back()->attach(s);
  };
  settings(pair("passfile", path));
  host.dbPassword = "";
  ASSERT_TRUE(plugin::Connect(instance())) << message();
  EXPECT_EQ(servers.back()->received[1], m3('p', cstr("from-file")));
  plugin::closeBackendConn(db.conn);
  db.conn = nullptr;
  // The server refuses this password, and the failed connect shows that the file is not used as a
  // second try.
  host.dbPassword = "given";   // a password given wins over the file
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(servers.back()->received[1], m3('p', cstr("given")));
  std::remove(path);
}
#endif

}  // namespace
