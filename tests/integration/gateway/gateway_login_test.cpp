// Login through pggate: trusted and password roles, wrong passwords, the session settings it sets.
#include <string>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

// Logs raw protocol clients in through the gateway at env_.gatewayHost and env_.gatewayPort, then
// checks both the login exchange and the session that follows it. Two tests send the startup
// packet by hand so that they see each authentication message; the others leave that exchange to a
// login call. Answers to queries are compared with the type string "PTDCI" before reply[2] is
// read, because that index is the 'D' row only when the answer has this shape.
class GatewayLogin : public GatewayTest {};

TEST_F(GatewayLogin, TrustedRoleGetsNoPasswordRequest) {
  RawClient c;
  ASSERT_TRUE(c.connect(env_.gatewayHost, env_.gatewayPort)) << c.error();
  ASSERT_TRUE(c.sendStartup(env_.database, env_.superuser));
  RawMessage m;
  ASSERT_TRUE(c.readMessage(m)) << c.error();
  // Code 0 in an 'R' message means the login is accepted. As it is the first message read, no
  // password request can have come before it.
  EXPECT_EQ(m.type, 'R');
  EXPECT_EQ(m.code, 0);
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(c, "select current_user, current_database()", reply));
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
  EXPECT_EQ(reply[2].values.at(0), env_.superuser);
  EXPECT_EQ(reply[2].values.at(1), env_.database);
}

TEST_F(GatewayLogin, PasswordRoleIsAskedForACleartextPassword) {
  RawClient c;
  ASSERT_TRUE(c.connect(env_.gatewayHost, env_.gatewayPort)) << c.error();
  ASSERT_TRUE(c.sendStartup(env_.database, env_.pwUser));
  RawMessage m;
  ASSERT_TRUE(c.readMessage(m)) << c.error();
  ASSERT_EQ(m.type, 'R');
  // Code 3 asks for a cleartext password. A different code has to stop the test here, since the
  // password sent next would answer a question that was not asked.
  ASSERT_EQ(m.code, 3);
  ASSERT_TRUE(c.sendPassword(env_.pwPassword));
  ASSERT_TRUE(c.readMessage(m)) << c.error();
  ASSERT_EQ(m.type, 'R') << m.text;
  EXPECT_EQ(m.code, 0);
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(c, "select current_user", reply));
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
  EXPECT_EQ(reply[2].values.at(0), env_.pwUser);
}

TEST_F(GatewayLogin, RefusedLoginsGetTheServersTextAndAreClosed) {
  struct Case {
    const char* name;
    std::string database;
    std::string user;
    std::string password;
    // A part of the error text, not the whole of it; the empty password row asks only for the word
    // "password".
    std::string expected;
  } cases[] = {
      {"wrong password", env_.database, env_.pwUser, "wrong-" + env_.pwPassword,
       "password authentication failed for user \"" + env_.pwUser + "\""},
      {"empty password", env_.database, env_.pwUser, "", "password"},
      {"unknown database", "nosuchdb_gw", env_.superuser, "", "database \"nosuchdb_gw\" does not exist"},
      {"unknown role", env_.database, "nosuchrole_gw", "", "role \"nosuchrole_gw\" does not exist"},
  };
  for (const Case& c : cases) {
    RawClient client;
    ASSERT_TRUE(client.connect(env_.gatewayHost, env_.gatewayPort)) << client.error();
    EXPECT_FALSE(client.login(c.database, c.user, c.password)) << c.name;
    EXPECT_NE(client.error().find(c.expected), std::string::npos)
        << c.name << ": " << client.error();
    // The wrong password is "wrong-" plus the real one, so this search also finds an error that
    // echoes what the client sent.
    EXPECT_EQ(client.error().find(env_.pwPassword), std::string::npos) << c.name;
    EXPECT_TRUE(client.waitForClose()) << c.name << ": " << client.error();
  }
}

// The test needs a database named like the superuser, since the expected name is env_.superuser.
TEST_F(GatewayLogin, EmptyDatabaseNameMeansTheUsersDatabase) {
  RawClient c;
  ASSERT_TRUE(c.connect(env_.gatewayHost, env_.gatewayPort)) << c.error();
  ASSERT_TRUE(c.login("", env_.superuser)) << c.error();
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(c, "select current_database()", reply));
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
  EXPECT_EQ(reply[2].values.at(0), env_.superuser);
}

TEST_F(GatewayLogin, SessionBehavesLikeAServerOfProtocol10sEra) {
  RawClient c;
  ASSERT_TRUE(login(c));
  struct Case {
    const char* sql;
    // Each pair passes through C++ escaping first. The source 'a\\\\b' reaches the gateway as
    // 'a\\b', which escape rules read as a\b, the three characters expected. In the bytea row the
    // literal becomes a\000b, bytea input turns that into the bytes a, zero, b, and the escape
    // output format writes the zero byte as \000 again.
    const char* expected;
  } cases[] = {
      {"show bytea_output", "escape"},
      {"show client_encoding", "UTF8"},
      {"show extra_float_digits", "3"},
      {"show DateStyle", "ISO, MDY"},
      {"show IntervalStyle", "postgres"},
      // Backslashes in literals are escapes (the gateway writes each literal as E'...'
      // whatever the server's setting), and the zero byte of a bytea comes as \000.
      {"select 'a\\\\b'", "a\\b"},
      {"select 'it\\'s'", "it's"},
      {"select 'a\\\\000b'::bytea", "a\\000b"},
      {"select date '2024-02-29' + time '13:45:01'", "2024-02-29 13:45:01"},
      {"select interval '1 day 2 hours'", "1 day 02:00:00"},
  };
  for (const Case& k : cases) {
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(c, k.sql, reply));
    ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI") << k.sql;
    EXPECT_EQ(reply[2].values.at(0), std::string(k.expected)) << k.sql;
  }
}

TEST_F(GatewayLogin, TerminateMessageEndsTheSessionCleanly) {
  RawClient c;
  ASSERT_TRUE(login(c));
  ASSERT_TRUE(c.sendTerminate());
  EXPECT_TRUE(c.waitForClose()) << c.error();
  // Looked at after the close, when no more bytes can arrive.
  EXPECT_TRUE(c.rest().empty()) << "nothing is sent after a terminate";
}

}  // namespace
}  // namespace gwtest
