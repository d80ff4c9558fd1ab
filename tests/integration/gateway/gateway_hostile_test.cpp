// Hostile clients: malformed startup and password packets, oversized queries, unknown messages, early exits.
#include <string>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

// Gives the four bytes in network order, highest first, so be32(295) is 00 00 01 27.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Both helpers use ASSERT, which on failure leaves only the helper itself. A failed case therefore
// does not stop the loop that called it, and the remaining cases still run.
class GatewayHostile : public GatewayTest {
 protected:
  // After the bytes, the gateway answers one 'E' holding `expected` and closes.
  void expectRefused(RawClient& c, const std::string& bytes, const std::string& expected,
                     const std::string& name) {
    ASSERT_TRUE(c.sendBytes(bytes)) << name << ": " << c.error();
    RawMessage m;
    ASSERT_TRUE(c.readMessage(m)) << name << ": " << c.error();
    ASSERT_EQ(m.type, 'E') << name;
    EXPECT_NE(m.text.find(expected), std::string::npos) << name << ": " << m.text;
    // Pins the prefix to the very start of the text, with its two spaces: these are the 8
    // characters compared.
    EXPECT_EQ(m.text.compare(0, 8, "ERROR:  "), 0) << name << ": " << m.text;
    // The error alone is not enough: a connection kept open would go on holding its place after
    // the refusal.
    EXPECT_TRUE(c.waitForClose()) << name << ": " << c.error();
  }

  // The gateway still serves a well-behaved client.
  void expectOthersServed() {
    // Uses a new connection, so it covers accepting, login and a query after the damage, not just
    // a session that was already running.
    RawClient c;
    ASSERT_TRUE(login(c));
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(c, "select 'fine'", reply));
    EXPECT_EQ(pgtest::messageTypes(reply), "PTDCI");
  }
};

TEST_F(GatewayHostile, BadStartupPacketsGetAClearErrorAndAClose) {
  std::string noZeroDb = pgtest::startupPacket("db", "u");
  // Fills the whole database field, bytes 8 to 71, so that its terminating zero is gone while the
  // packet keeps its size.
  noZeroDb.replace(8, 64, std::string(64, 'd'));
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"length too short", be32(295) + pgtest::startupPacket("d", "u").substr(4, 291), "length 295"},
      {"length too long", be32(297) + pgtest::startupPacket("d", "u").substr(4) + "x", "length 297"},
      {"huge length", be32(0x7FFFFFF0), "length 2147483632"},
      {"protocol 3.0", pgtest::startupPacket("d", "u", 0x00030000), "protocol 3.0"},
      {"protocol 1.1", pgtest::startupPacket("d", "u", 0x00010001), "protocol 1.1"},
      {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "invalid startup packet"},
      {"unterminated database", noZeroDb, "database name"},
      {"no user", pgtest::startupPacket("d", ""), "no user name"},
  };
  // The two wrong lengths are matched by the bytes sent, for example 4 + 291 = 295, so the gateway
  // cannot be merely waiting for more. The huge length comes with nothing behind it and must be
  // refused without waiting.
  for (const Case& c : cases) {
    // Every case needs its own connection, as the gateway closes it with the refusal.
    RawClient client;
    ASSERT_TRUE(client.connect(env_.gatewayHost, env_.gatewayPort)) << client.error();
    expectRefused(client, c.bytes, c.expected, c.name);
  }
  expectOthersServed();
}

TEST_F(GatewayHostile, BadPasswordPacketsAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"length below five", be32(2), "invalid password packet"},
      {"huge length", be32(0x40000000), "invalid password packet"},
      {"no zero byte", be32(12) + "abcdefgh", "only zero byte"},
  };
  for (const Case& c : cases) {
    RawClient client;
    ASSERT_TRUE(client.connect(env_.gatewayHost, env_.gatewayPort)) << client.error();
    // This user is one that must give a password. Reading the request first, type R with code 3
    // for a cleartext password, ensures that the bytes which follow are taken as a password packet
    // and not as part of the startup.
    ASSERT_TRUE(client.sendStartup(env_.database, env_.pwUser));
    RawMessage m;
    ASSERT_TRUE(client.readMessage(m)) << client.error();
    ASSERT_EQ(m.type, 'R');
    ASSERT_EQ(m.code, 3);
    // The last case is complete, 4 + 8 = 12 bytes, so it is refused for its missing zero byte and
    // not left waiting.
    expectRefused(client, c.bytes, c.expected, c.name);
  }
  expectOthersServed();
}

TEST_F(GatewayHostile, BadMessagesAfterLoginAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"function call message", "F", "unsupported frontend message type 'F'"},
      {"binary garbage", std::string("\x01\x02\x03", 3), "unsupported frontend message type 0x01"},
  };
  // The first byte after login decides: F prints and is quoted, while 0x01 is given in hex and the
  // two bytes behind it do not matter.
  for (const Case& c : cases) {
    RawClient client;
    ASSERT_TRUE(login(client));
    expectRefused(client, c.bytes, c.expected, c.name);
  }
  expectOthersServed();
}

TEST_F(GatewayHostile, ClientsThatLeaveEarlyHurtNobody) {
  const std::string packet = pgtest::startupPacket(env_.database, env_.superuser);
  // The cuts leave at different points: before any byte, inside the four-byte length, after the
  // length but inside the packet, and after a full packet whose answer is never read.
  for (const std::string& sent :
       {std::string(), packet.substr(0, 3), packet.substr(0, 100), packet}) {
    RawClient c;
    ASSERT_TRUE(c.connect(env_.gatewayHost, env_.gatewayPort)) << c.error();
    if (!sent.empty()) {
      ASSERT_TRUE(c.sendBytes(sent));
    }
    c.close();
  }
  {
    // Half a query, then gone.
    RawClient c;
    ASSERT_TRUE(login(c));
    // No zero byte is sent, so the query never becomes complete and the gateway is left holding a
    // partial text.
    ASSERT_TRUE(c.sendBytes("Qselect 1"));
    c.close();
  }
  {
    // Asked for a password, left instead.
    RawClient c;
    ASSERT_TRUE(c.connect(env_.gatewayHost, env_.gatewayPort)) << c.error();
    ASSERT_TRUE(c.sendStartup(env_.database, env_.pwUser));
    RawMessage m;
    // Waiting for one message makes sure that the gateway has answered the startup before the
    // client goes.
    ASSERT_TRUE(c.readMessage(m)) << c.error();
    c.close();
  }
  expectOthersServed();
}

}  // namespace
}  // namespace gwtest
