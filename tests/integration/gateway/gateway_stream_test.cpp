// Long answers through pggate: rows go out in batches, so these check what
// batching could break: every row whole and in order across batch edges and
// partial sends, a notice kept between the result sets it came between, and a
// cancel by urgent byte that must get through while rows stream.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

class GatewayStream : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(login(client_));
  }
  // Reads messages until `completions` 'C' (or an 'E') have come.
  ::testing::AssertionResult readAnswers(int completions, std::vector<RawMessage>& reply) {
    reply.clear();
    while (completions > 0) {
      RawMessage m;
      if (!client_.readMessage(m))
        return ::testing::AssertionFailure() << client_.error() << " after " << reply.size();
      reply.push_back(m);
      if (m.type == 'C') --completions;
      if (m.type == 'E') break;
    }
    return ::testing::AssertionSuccess();
  }
  RawClient client_;
};

// The second column of the first set's row g.
std::string padOf(int g) {
  return std::string(static_cast<std::size_t>(g % 300), static_cast<char>('a' + g % 26));
}

// Two result sets of several megabytes with a notice raised between them. The
// client reads at once, or only after the gateway has filled the socket and
// stopped at its high mark (sends then take part of a batch).
TEST_F(GatewayStream, RowsAcrossManyBatchesArriveWholeAndInOrder) {
  constexpr int kFirst = 40000;
  constexpr int kSecond = 30000;
  const std::string text =
      "select g, repeat(chr(97 + g % 26), g % 300) from generate_series(1, " + std::to_string(kFirst) +
      ") g; do $$ begin raise notice 'between the sets'; end $$; "
      "select g::text || 'b' from generate_series(1, " + std::to_string(kSecond) + ") g";
  for (const int pauseMs : {0, 500}) {
    SCOPED_TRACE("client pauses " + std::to_string(pauseMs) + " ms before it reads");
    ASSERT_TRUE(client_.sendQuery(text)) << client_.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    std::vector<RawMessage> reply;
    ASSERT_TRUE(readAnswers(3, reply));
    // libpq may hand a notice out before the completion it follows; apart
    // from that the order is fixed.
    std::string types = pgtest::messageTypes(reply);
    const std::size_t notice = types.find('N');
    ASSERT_NE(notice, std::string::npos) << "no notice";
    EXPECT_NE(reply[notice].text.find("between the sets"), std::string::npos) << reply[notice].text;
    types.erase(notice, 1);
    reply.erase(reply.begin() + static_cast<std::ptrdiff_t>(notice));
    EXPECT_GE(notice, static_cast<std::size_t>(2 + kFirst)) << "the notice came before the first set's rows";
    ASSERT_EQ(types, "PT" + std::string(kFirst, 'D') + "C" + "PC" + "PT" + std::string(kSecond, 'D') + "C");
    int wrong = 0;
    for (int g = 1; g <= kFirst && wrong < 5; ++g) {
      const RawMessage& d = reply[static_cast<std::size_t>(1 + g)];
      if (d.values.size() != 2 || d.values[0] != std::to_string(g) || d.values[1] != padOf(g)) {
        ADD_FAILURE() << "first set, row " << g << " came as " << d.values.size() << " values: "
                      << d.values[0].value_or("<null>");
        ++wrong;
      }
    }
    const std::size_t second = 2 + kFirst + 1 + 2 + 2;
    for (int g = 1; g <= kSecond && wrong < 5; ++g) {
      const RawMessage& d = reply[second + static_cast<std::size_t>(g - 1)];
      if (d.values.size() != 1 || d.values[0] != std::to_string(g) + "b") {
        ADD_FAILURE() << "second set, row " << g << " came as " << d.values[0].value_or("<null>");
        ++wrong;
      }
    }
    EXPECT_EQ(reply[2 + kFirst].text, "SELECT " + std::to_string(kFirst));
    EXPECT_EQ(reply.back().text, "SELECT " + std::to_string(kSecond));
  }
  std::vector<RawMessage> after;
  ASSERT_TRUE(run(client_, "select 1", after));
  EXPECT_EQ(pgtest::messageTypes(after), "PTDCI");
}

// A client reading a long stream as fast as it comes: the gateway seldom has
// to wait for the server, and the urgent byte must still be seen between
// batches. The server's cancel error ends the answer; the session, its
// temporary table with it, stays.
TEST_F(GatewayStream, AnUrgentByteCancelsAStreamingQueryAndKeepsTheSession) {
  std::vector<RawMessage> reply;
  ASSERT_TRUE(run(client_, "create temp table kept as select 7 as a", reply));
  ASSERT_TRUE(client_.sendQuery("select g, repeat('x', 60) from generate_series(1, 20000000) g"))
      << client_.error();
  RawMessage m;
  for (const char type : {'P', 'T'}) {
    ASSERT_TRUE(client_.readMessage(m)) << client_.error();
    ASSERT_EQ(m.type, type) << m.text;
  }
  int rows = 0;
  while (rows < 2000) {
    ASSERT_TRUE(client_.readMessage(m)) << client_.error();
    ASSERT_EQ(m.type, 'D') << m.text;
    ++rows;
  }
  ASSERT_TRUE(client_.sendUrgent()) << client_.error();
  // Rows already on their way still come; then the error, not the completion.
  do {
    ASSERT_TRUE(client_.readMessage(m)) << client_.error() << " after " << rows << " rows";
    if (m.type == 'D') ++rows;
  } while (m.type == 'D');
  ASSERT_EQ(m.type, 'E') << "the stream ended with '" << m.type << "' " << m.text << " after " << rows
                         << " rows";
  EXPECT_NE(m.text.find("canceling statement due to user request"), std::string::npos) << m.text;
  ASSERT_TRUE(run(client_, "select a from kept", reply));
  ASSERT_EQ(pgtest::messageTypes(reply), "PTDCI");
  EXPECT_EQ(reply[2].values.at(0), std::string("7"));
}

}  // namespace
}  // namespace gwtest
