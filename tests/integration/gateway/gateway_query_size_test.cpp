// Large query texts on gateways of the tests' own: the per-client bound, a text without
// its end, and the budget all clients share. A refused text is read to its end and
// dropped; the client gets an error and its connection serves the next query.
#include <string>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

class GatewayQuerySize : public GatewayTest {
 protected:
  void startGateway(const std::vector<std::string>& options) {
    std::string error;
    ASSERT_TRUE(gateway_.start(env_, options, error)) << error;
  }
  // The next message is an 'E' holding `expected`, then the empty query's 'I'
  // (the 1.0 client sends one after an error too, as the raw client does here).
  void expectRefusal(RawClient& c, const std::string& expected) {
    RawMessage m;
    ASSERT_TRUE(c.readMessage(m)) << c.error();
    ASSERT_EQ(m.type, 'E') << m.text;
    EXPECT_NE(m.text.find(expected), std::string::npos) << m.text;
  }
  void expectServed(RawClient& c) {
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(c, "select 'still here'", reply));
    ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
    EXPECT_EQ(reply[2].values.at(0), std::string("still here"));
  }
  // A query text of `size` bytes that the server would run.
  static std::string selectOf(std::size_t size) {
    std::string text = "select length('";
    text.append(size - text.size() - 2, 'a');
    return text + "')";
  }
  PrivateGateway gateway_;
};

TEST_F(GatewayQuerySize, ATextOverTheBoundIsRefusedAndTheClientGoesOn) {
  startGateway({"--max-query-bytes", "1MB"});
  RawClient c;
  ASSERT_TRUE(login(c, "", "", gateway_.port()));
  {
    // At the bound it runs.
    std::vector<RawMessage> reply;
    ASSERT_TRUE(run(c, selectOf(1u << 20), reply));
    ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
    EXPECT_EQ(reply[2].values.at(0), std::to_string((1u << 20) - 17));
  }
  // One byte over, whole: refused at its end.
  ASSERT_TRUE(c.sendQuery(selectOf((1u << 20) + 1)));
  expectRefusal(c, "query text longer than 1048576 bytes (pggate --max-query-bytes)");
  expectServed(c);
  // Over the bound and still coming: the gateway reads on, drops it, answers at its end.
  ASSERT_TRUE(c.sendBytes("Q" + std::string(3u << 20, 'x')));
  ASSERT_TRUE(c.sendBytes(std::string(1u << 20, 'y')));
  ASSERT_TRUE(c.sendBytes(std::string(1, '\0')));
  expectRefusal(c, "longer than 1048576 bytes");
  expectServed(c);
}

TEST_F(GatewayQuerySize, ClientsShareTheQueryMemory) {
  startGateway({"--max-query-bytes", "8MB", "--query-memory", "8MB"});
  RawClient a;
  RawClient b;
  ASSERT_TRUE(login(a, "", "", gateway_.port()));
  ASSERT_TRUE(login(b, "", "", gateway_.port()));
  // The first client's text, still coming, holds 5 MB of the 8.
  const std::string text = selectOf(5u << 20);
  ASSERT_TRUE(a.sendBytes("Q" + text.substr(0, text.size() - 10)));
  // The other's text of 5 MB has no room beside it.
  {
    std::vector<RawMessage> reply;
    ASSERT_TRUE(b.sendQuery(selectOf(5u << 20)));
    expectRefusal(b, "pggate --query-memory");
    expectServed(b);
  }
  // A small text does not touch the budget.
  expectServed(b);
  // The first text ends; it needs room for its rewritten copy too, more than there is.
  ASSERT_TRUE(a.sendBytes(text.substr(text.size() - 10) + std::string(1, '\0')));
  expectRefusal(a, "pggate --query-memory");
  expectServed(a);
  // One that fits with its copies runs.
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(a, selectOf(2u << 20), reply));
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
}

}  // namespace
}  // namespace gwtest
