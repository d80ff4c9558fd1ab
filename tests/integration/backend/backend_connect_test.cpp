// Connecting through the plugin to the real server: trust, a password, a wrong
// password, and a port where nothing listens.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/integration/backend/backend_server.h"

namespace {

using backendit::ServerTest;

// A loopback port that was free a moment ago, with nothing listening on it.
int unusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The address starts zeroed, and port 0 asks the system to pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // bind does not write the chosen port back, so it is read here; it comes in network byte order,
  // hence the ntohs below.
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

// The server answers a query on an open connection.
void expectWorking(pghost::Database& db) {
  std::unique_ptr<pghost::RecordSet> rs = db.select("select current_user");
  // A failed ASSERT leaves only this helper; the calling test carries on after it.
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(db.errorCode(), 0);
}

TEST_F(ServerTest, ConnectWithTrust) {
  // object only fills in the settings; nothing is sent to the server until connect.
  pghost::Database db = object(env.superuser);
  ASSERT_TRUE(db.connect()) << db.errorMessage();
  EXPECT_EQ(db.errorCode(), 0);
  expectWorking(db);
}

TEST_F(ServerTest, OpenPostgreSQLDatabaseWithTrust) {
  std::string error;
  // The open call sets up and connects in one step, so the returned object is already usable, or
  // tests as false with the reason in error.
  pghost::Database db = rt->openPostgreSQLDatabase(env.gatewayHost, env.gatewayPort, env.database,
                                                   env.superuser, "", &error);
  ASSERT_TRUE(db) << error;
  expectWorking(db);
}

TEST_F(ServerTest, ConnectAndOpenWithAPassword) {
  pghost::Database db = object(env.pwUser, env.pwPassword);
  ASSERT_TRUE(db.connect()) << db.errorMessage();
  expectWorking(db);

  // db is still connected here, so this also has two sessions of one role open at a time.
  pghost::Database opened = rt->openPostgreSQLDatabase(env.gatewayHost, env.gatewayPort,
                                                       env.database, env.pwUser, env.pwPassword);
  ASSERT_TRUE(opened);
  expectWorking(opened);
}

// The role with an md5 password: through pggate libpq answers the server; on
// the direct path the plugin sends the md5 hash itself.
TEST_F(ServerTest, ConnectWithAnMd5Password) {
  // A cluster without the md5 role fails the case instead of skipping it.
  ASSERT_FALSE(env.md5User.empty()) << "the cluster has no md5 role";
  pghost::Database db = object(env.md5User, env.md5Password);
  ASSERT_TRUE(db.connect()) << db.errorMessage();
  expectWorking(db);
  // The suffix makes the password differ from the real one whatever that is.
  pghost::Database wrong = object(env.md5User, env.md5Password + "-wrong");
  EXPECT_FALSE(wrong.connect());
  // Looks for the server's sentence inside the message, so any text around it does not matter.
  EXPECT_NE(wrong.errorMessage().find("password authentication failed for user \"" + env.md5User + "\""),
            std::string::npos)
      << wrong.errorMessage();
}

TEST_F(ServerTest, WrongPasswordGivesTheServersText) {
  pghost::Database db = object(env.pwUser, env.pwPassword + "-wrong");
  EXPECT_FALSE(db.connect());
  // An unreachable port gives the same code 1, so only the message tells the two failures apart.
  EXPECT_EQ(db.errorCode(), 1);
  EXPECT_NE(db.errorMessage().find("password authentication failed for user \"" + env.pwUser + "\""),
            std::string::npos)
      << db.errorMessage();

  EXPECT_FALSE(rt->openPostgreSQLDatabase(env.gatewayHost, env.gatewayPort, env.database,
                                          env.pwUser, "wrong"));
}

TEST_F(ServerTest, PortWithoutListenerIsAnInvalidPortOrHost) {
  const int port = unusedPort();
  pghost::Database db = object(env.superuser);
  // Replaces the gateway port that object had set, and has to come before connect.
  ASSERT_TRUE(db.setPort(port));
  EXPECT_FALSE(db.connect());
  EXPECT_EQ(db.errorCode(), 1);
  // Compared whole, unlike the password failures, whose text names the user.
  EXPECT_EQ(db.errorMessage(), "Invalid port or host");
  EXPECT_FALSE(rt->openPostgreSQLDatabase("127.0.0.1", port, env.database, env.superuser, ""));
}

TEST_F(ServerTest, ReconnectReplacesTheConnection) {
  pghost::Database db = object(env.superuser);
  ASSERT_TRUE(db.connect()) << db.errorMessage();
  // The second connect comes without a close in between; it must succeed and leave a session that
  // answers queries.
  ASSERT_TRUE(db.connect()) << db.errorMessage();
  expectWorking(db);
}

}  // namespace
