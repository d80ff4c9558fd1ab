// The 3.0 walk over a response's rows, on a scripted socket: each row comes
// alone in the result, the rest of the response settles the outcome as the
// whole cycle would (a server error, a malformed row, a broken link, rows of
// a later statement dropped), a walk ended early or given way to the next
// text leaves the connection in step, and a link cut at any byte of the
// answer never ends the walk as if it were whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/protocol3_query.h"
#include "backend/query.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using namespace proto3test;
using plugin::PGresult;
using plugin::proto3::RowStream3;

class Stream3 : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    conn->protocol3 = 1;
    db.conn = conn;
  }
  void TearDown() override {
    plugin::proto3::releaseRowStream(stream);
    for (PGresult* r : results) plugin::freePGresult(r);
    ConnTest::TearDown();
  }
  // Starts a walk of `sql` over `response`; the walk, or none with *answer
  // as PQexec3's.
  RowStream3* start(const std::string& response, PGresult** answer) {
    sock->queue(response);
    stream = plugin::proto3::startRowStream3(&db, conn, "select", answer);
    results.push_back(*answer);
    return stream;
  }
  // Walks to the end: each row's first value, NULL as "-".
  std::vector<std::string> walk(PGresult* result) {
    std::vector<std::string> values;
    while (plugin::proto3::nextStreamRow3(stream)) {
      EXPECT_EQ(result->rowCount, 1) << "one row at a time";
      const plugin::PGvalue& v = result->rows[0][0];
      values.push_back(v.length < 0 ? "-" : std::string(v.value, static_cast<size_t>(v.length)));
    }
    return values;
  }
  // The next text gets its own answer.
  void expectInStep() {
    sock->queue(complete("SET") + ready());
    PGresult* r = plugin::PQexec(&db, conn, "set x = 1");
    results.push_back(r);
    ASSERT_NE(r, nullptr) << conn->message;
    EXPECT_STREQ(r->commandStatus, "SET");
    EXPECT_EQ(db.errorCode, 0);
  }
  plugin::DBDatabase db{};
  RowStream3* stream = nullptr;
  std::vector<PGresult*> results;
};

const std::string intColumn = rowDescription({{"n", 23, 4}});

struct WalkCase {
  const char* name;
  std::string response;
  std::vector<std::string> rows;  // the first value of each row walked
  int32_t errorCode;
  std::string message;  // checked when errorCode is not 0
};

TEST_F(Stream3, TheRestOfTheResponseSettlesTheOutcome) {
  const std::string two = intColumn + dataRow({"1"}) + dataRow({std::nullopt});
  const WalkCase cases[] = {
      {"all rows", two + complete("SELECT 2") + ready(), {"1", "-"}, 0, ""},
      {"no rows", intColumn + complete("SELECT 0") + ready(), {}, 0, ""},
      {"an error after two rows", two + error("division by zero") + ready(), {"1", "-"}, 1004,
       "ERROR:  division by zero\n"},
      {"a row of the wrong width", two + dataRow({"3", "4"}) + dataRow({"5"}) +
                                       complete("SELECT 4") + ready(),
       {"1", "-"}, 1003, "makePGresult() -- a data row does not match its description\n"},
      {"a later statement's rows, dropped", two + complete("SELECT 2") + intColumn +
                                                dataRow({"9"}) + complete("SELECT 1") + ready(),
       {"1", "-"}, 0, ""},
      {"a later statement's error", two + complete("SELECT 2") + error("later") + ready(),
       {"1", "-"}, 1004, "ERROR:  later\n"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    plugin::proto3::releaseRowStream(stream);
    stream = nullptr;
    PGresult* answer = nullptr;
    ASSERT_NE(start(c.response, &answer), nullptr) << conn->message;
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->fieldCount, 1);
    EXPECT_EQ(walk(answer), c.rows);
    EXPECT_FALSE(plugin::proto3::nextStreamRow3(stream)) << "the end stays the end";
    EXPECT_EQ(db.errorCode, c.errorCode);
    if (c.errorCode != 0) {
      EXPECT_EQ(std::string(conn->message), c.message);
    }
    expectInStep();
  }
}

TEST_F(Stream3, AResponseWithoutRowsIsAnsweredAsTheCycleAnswersIt) {
  PGresult* answer = nullptr;
  EXPECT_EQ(start(complete("INSERT 0 2") + ready(), &answer), nullptr);
  ASSERT_NE(answer, nullptr);
  EXPECT_STREQ(answer->commandStatus, "INSERT 0 2");
  EXPECT_EQ(start(error("no such table") + ready(), &answer), nullptr);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(db.errorCode, 1004);
  expectInStep();
}

TEST_F(Stream3, AWalkEndedEarlyOrGivenWayIsReadToItsEnd) {
  const std::string response =
      intColumn + dataRow({"1"}) + dataRow({"2"}) + dataRow({"3"}) + complete("SELECT 3") + ready();
  for (bool byNextText : {false, true}) {
    SCOPED_TRACE(byNextText ? "the next text" : "ended");
    plugin::proto3::releaseRowStream(stream);
    stream = nullptr;
    PGresult* answer = nullptr;
    ASSERT_NE(start(response, &answer), nullptr);
    ASSERT_TRUE(plugin::proto3::nextStreamRow3(stream));
    if (!byNextText) plugin::proto3::endRowStream3(conn);
    expectInStep();  // the rest of the walk's response is not taken for this answer
    EXPECT_FALSE(plugin::proto3::nextStreamRow3(stream));
  }
}

TEST_F(Stream3, ALinkCutAtAnyByteNeverEndsTheWalkAsWhole) {
  const std::string response =
      intColumn + dataRow({"1"}) + dataRow({"22"}) + complete("SELECT 2") + ready();
  for (size_t cut = 0; cut < response.size(); ++cut) {
    SCOPED_TRACE(cut);
    plugin::proto3::releaseRowStream(stream);
    stream = nullptr;
    for (PGresult* r : results) plugin::freePGresult(r);
    results.clear();
    ConnTest::TearDown();
    ConnTest::SetUp();
    conn->protocol3 = 1;
    db.conn = conn;
    PGresult* answer = nullptr;
    if (start(response.substr(0, cut), &answer) != nullptr) walk(answer);
    EXPECT_EQ(db.errorCode, 1000);
    EXPECT_EQ(std::string(conn->message), "exec - backend closed abnormally\n");
  }
}

}  // namespace
