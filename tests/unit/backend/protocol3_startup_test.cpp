// The 3.0 startup exchange against a scripted server that plays each
// authentication method for real: the packet, md5 bytes, each SCRAM message
// (the server checks the client's proof and proves itself), refusals, and a
// connection cut at every byte of the server's answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/protocol3_startup.h"
#include "backend/scram_exchange.h"
#include "backend/startup.h"
#include "platform/secure_hash.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using namespace proto3test;
using fakehost::FakeSocket;
using plugin::proto3::base64Decode;
using plugin::proto3::base64Encode;

void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
#endif
}
void setProtocolSetting(const char* value) { setEnvironment(plugin::proto3::protocolSetting, value); }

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
std::string b64(const std::string& bytes) {
  char out[512];
  base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, sizeof out);
  return out;
}
std::string unb64(const std::string& text) {
  uint8_t out[512];
  int32_t n = base64Decode(text.data(), text.size(), out, sizeof out);
  return n < 0 ? std::string() : std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}
std::string attribute(const std::string& message, char name) {
  std::string key = std::string(1, name) + "=";
  size_t at = message.compare(0, 2, key) == 0 ? 0 : message.find("," + key);
  if (at == std::string::npos) return "";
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
  std::string mechanisms = cstr("SCRAM-SHA-256");
  bool forgeSignature = false;   // answer with a signature of a key it does not have
  bool skipFinal = false;        // accept without proving itself
  bool foreignNonce = false;     // a nonce that does not extend the client's
  long budget = -1;              // bytes it may still send; -1: no limit
  std::string reports;           // more parameter reports of the session (a database's settings)
  std::string settingAnswer;     // the answer to a setting the client sends after login
  std::string sent;              // every byte it sent
  std::vector<std::string> received;
  bool proofChecked = false;

  void attach(FakeSocket& s) {
    s.onWrite = [this](FakeSocket& socket, const std::string& bytes) { onWrite(socket, bytes); };
  }

 private:
  const std::string salt = "pepper and salt!";
  const int iterations = 4096;
  std::string clientFirstBare, serverFirst;

  void send(FakeSocket& s, std::string bytes) {
    if (budget >= 0) {
      if (static_cast<long>(bytes.size()) > budget) bytes.resize(static_cast<size_t>(budget));
      budget -= static_cast<long>(bytes.size());
    }
    sent += bytes;
    if (!bytes.empty()) s.queue(bytes);
  }
  std::string session() {
    return parameter("server_version", "15.4") + parameter("client_encoding", "UTF8") + reports +
           m3('K', be32(4242) + be32(-99)) + ready();
  }
  std::string saltedPassword() {
    uint8_t out[platform::sha256Size];
    EXPECT_TRUE(platform::pbkdf2Sha256(password.data(), password.size(), salt.data(), salt.size(),
                                       static_cast<uint32_t>(iterations), out));
    return std::string(reinterpret_cast<char*>(out), sizeof out);
  }
  std::string refusal() {
    return fields('E', {{'S', "FATAL"}, {'C', "28P01"},
                        {'M', "password authentication failed for user \"" + user + "\""}});
  }

  void onWrite(FakeSocket& s, const std::string& bytes) {
    received.push_back(bytes);
    if (received.size() == 1) {   // the startup packet
      switch (method) {
        case Method::trust: send(s, auth(0) + session()); break;
        case Method::cleartext: send(s, auth(3)); break;
        case Method::md5: send(s, auth(5, "\1\2\3\4")); break;
        case Method::scram: send(s, auth(10, mechanisms + std::string(1, '\0'))); break;
      }
      return;
    }
    ASSERT_GE(bytes.size(), 5u);
    if (bytes[0] == 'Q') {   // a setting after login
      send(s, settingAnswer);
      return;
    }
    ASSERT_EQ(bytes[0], 'p');
    std::string body = bytes.substr(5);
    if (method == Method::cleartext) {
      send(s, body == cstr(password) ? auth(0) + session() : refusal());
    } else if (method == Method::md5) {
      // md5 of "secretann", then of its hex and the salt 01 02 03 04.
      send(s, body == cstr("md59009ce60b9ca97f1e752376843d1309e") ? auth(0) + session() : refusal());
    } else if (received.size() == 2) {   // SASLInitialResponse
      ASSERT_EQ(body.compare(0, 14, cstr("SCRAM-SHA-256")), 0);
      std::string first = body.substr(18);
      ASSERT_EQ(first.compare(0, 3, "n,,"), 0) << "no channel binding";
      clientFirstBare = first.substr(3);
      std::string nonce = attribute(clientFirstBare, 'r');
      std::string combined = (foreignNonce ? std::string("someone else") : nonce) + "+server/part";
      serverFirst = "r=" + combined + ",s=" + b64(salt) + ",i=" + std::to_string(iterations);
      send(s, auth(11, serverFirst));
    } else {   // SASLResponse: check the proof as a server does, then prove ourselves
      std::string final = body;
      std::string withoutProof = final.substr(0, final.find(",p="));
      std::string auth_ = clientFirstBare + "," + serverFirst + "," + withoutProof;
      std::string salted = saltedPassword();
      std::string storedKey = sha256(hmac(salted, "Client Key"));
      std::string proof = unb64(attribute(final, 'p'));
      std::string signature = hmac(storedKey, auth_);
      std::string clientKey(32, '\0');
      for (size_t i = 0; i < 32 && i < proof.size(); ++i) clientKey[i] = proof[i] ^ signature[i];
      EXPECT_EQ(attribute(final, 'c'), "biws");
      proofChecked = proof.size() == 32 && sha256(clientKey) == storedKey;
      if (!proofChecked) {
        send(s, refusal());
        return;
      }
      std::string serverKey = hmac(forgeSignature ? std::string("not the key") : salted, "Server Key");
      std::string finalMessage = "v=" + b64(hmac(serverKey, auth_));
      send(s, (skipFinal ? std::string() : auth(12, finalMessage)) + auth(0) + session());
    }
  }
};

class Startup3 : public ::testing::Test {
 protected:
  void SetUp() override {
    setProtocolSetting("3");
    // These servers have no TLS and are not asked for it (tls_start_test.cpp asks).
    host.dbSettings = std::string("sslmode\0disable\0", 16);
    db.port = 5432;
    db.hostOwned = 1;
    host.constructed[instance()] = &db;
    host.dbHost = "db.example";
    host.dbName = "shop";
    host.dbUser = "ann";
    host.dbPassword = "secret";
    stringsBefore = host.liveStrings();
  }
  void TearDown() override {
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    setProtocolSetting(nullptr);
    EXPECT_EQ(host.liveStrings(), stringsBefore) << "host strings left unreleased";
  }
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

std::string startupPacket3(const std::string& user, const std::string& database) {
  std::string body = be32(0x00030000) + cstr("user") + cstr(user) + cstr("database") +
                     cstr(database) + cstr("client_encoding") + cstr("UTF8") +
                     cstr("IntervalStyle") + cstr("postgres") +
                     cstr("bytea_output") + cstr("escape") + cstr("extra_float_digits") +
                     cstr("3") + std::string(1, '\0');
  return be32(static_cast<int32_t>(body.size()) + 4) + body;
}

TEST_F(Startup3, TrustSendsTheSessionSettingsAndKeepsTheSessionData) {
  Server3 server;
  ASSERT_TRUE(connect(server));
  ASSERT_EQ(server.received.size(), 1u);
  EXPECT_EQ(server.received[0], startupPacket3("ann", "shop"));
  ASSERT_NE(db.conn, nullptr);
  EXPECT_EQ(db.conn->protocol3, 1);
  EXPECT_EQ(db.conn->serverVersion, 150004);
  EXPECT_EQ(db.conn->backendPid, 4242);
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
    server.settingAnswer = m3('C', cstr("SET")) + ready();
    ASSERT_TRUE(connect(server)) << c.reported << ": " << message();
    if (*c.statement == 0) {
      EXPECT_EQ(server.received.size(), 1u) << c.reported;
    } else {
      ASSERT_EQ(server.received.size(), 2u) << c.reported;
      EXPECT_EQ(server.received[1], m3('Q', cstr(c.statement))) << c.reported;
    }
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
  }
}

TEST_F(Startup3, RefusedDateStyleFailsTheConnect) {
  Server3 server;
  server.reports = parameter("DateStyle", "SQL, DMY");
  server.settingAnswer = fields('E', {{'S', "ERROR"}, {'C', "42501"}, {'M', "not allowed"}}) + ready();
  EXPECT_FALSE(connect(server));
  EXPECT_NE(message().find("not allowed"), std::string::npos) << message();
  EXPECT_EQ(db.conn, nullptr);
}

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
    EXPECT_EQ(server.received[1], m3('p', c.sentPassword));
    EXPECT_EQ(db.conn->protocol3, 1);
  }
}

TEST_F(Startup3, ScramProvesThePasswordAndChecksTheServer) {
  Server3 server;
  server.method = Server3::Method::scram;
  ASSERT_TRUE(connect(server)) << message();
  EXPECT_TRUE(server.proofChecked);
  ASSERT_EQ(server.received.size(), 3u);
  EXPECT_EQ(server.received[1].substr(5, 18), cstr("SCRAM-SHA-256") + be32(32))
      << "the mechanism, then the client-first message's length";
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
    void (*prepare)(Server3&);
    std::string message;
  };
  const FailureCase cases[] = {
      {"wrong password",
       [](Server3& s) {
         s.method = Server3::Method::scram;
         s.password = "other";
       },
       "FATAL:  password authentication failed for user \"ann\"\n"},
      {"wrong cleartext password",
       [](Server3& s) {
         s.method = Server3::Method::cleartext;
         s.password = "other";
       },
       "FATAL:  password authentication failed for user \"ann\"\n"},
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
    EXPECT_EQ(db.errorCode, 1);
    EXPECT_EQ(db.conn, nullptr);
    EXPECT_TRUE(host.lastSocket().closed);
    EXPECT_EQ(host.lastSocket().unlocks, 1);
  }
}

TEST_F(Startup3, RequestsNeedingWhatThePluginLacksNamePggate) {
  for (int32_t code : {2, 4, 6, 7, 8, 9, 13, -1}) {
    SCOPED_TRACE(code);
    host.nextSocket.queue(auth(code));
    EXPECT_FALSE(plugin::Connect(instance()));
    EXPECT_NE(message().find("connect through pggate"), std::string::npos) << message();
    EXPECT_EQ(host.lastSocket().writes.size(), 1u) << "nothing sent after the refusal";
  }
}

TEST_F(Startup3, ServerErrorsReadAsThe1_0PathHasThem) {
  host.nextSocket.queue(fields('E', {{'S', "FATAL"}, {'V', "FATAL"}, {'C', "3D000"},
                                     {'M', "database \"shop\" does not exist"}}));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "FATAL:  database \"shop\" does not exist\n");
  host.nextSocket.queue(auth(0) + fields('E', {{'S', "FATAL"}, {'M', "too many clients"}}));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(message(), "FATAL:  too many clients\n");
}

TEST_F(Startup3, BadInputDuringStartup) {
  struct BadCase {
    const char* name;
    std::string script;
    std::string message;
  };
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
  host.nextSocket.onWrite = [&](FakeSocket&, const std::string&) { server.attach(host.nextSocket); };
  ASSERT_TRUE(plugin::Connect(instance())) << message();
  ASSERT_EQ(host.sockets.size(), 2u);
  EXPECT_TRUE(host.sockets[0]->closed);
  EXPECT_EQ(host.sockets[0]->writes[0].size(), 296u) << "1.0 first";
  EXPECT_EQ(host.sockets[1]->writes[0], startupPacket3("ann", "shop"));
  EXPECT_EQ(host.sockets[1]->port, 5432);
  EXPECT_EQ(db.conn->protocol3, 1);
  EXPECT_TRUE(server.proofChecked);
}

TEST_F(Fallback, OtherRefusalsAreNotRetried) {
  host.nextSocket.queue(fakehost::msg('E', cstr("FATAL:  no such user")));
  EXPECT_FALSE(plugin::Connect(instance()));
  EXPECT_EQ(host.sockets.size(), 1u);
  EXPECT_EQ(message(), "FATAL:  no such user");
}

TEST(Md5Password, KnownValue) {
  char out[36];
  ASSERT_TRUE(plugin::proto3::md5PasswordText("secret", "ann", "\1\2\3\4", out));
  EXPECT_STREQ(out, "md59009ce60b9ca97f1e752376843d1309e");
  ASSERT_TRUE(plugin::proto3::md5PasswordText("", "", "\0\0\0\0", out));
  EXPECT_EQ(std::strlen(out), 35u);
}

TEST(Protocol1Refusal, RecognisesTheServersText) {
  EXPECT_TRUE(plugin::proto3::refusesProtocol1(
      "FATAL:  unsupported frontend protocol 1.0: server supports 3.0 to 3.0\n"));
  EXPECT_FALSE(plugin::proto3::refusesProtocol1("FATAL:  password authentication failed"));
}

}  // namespace
