// COPY on the 1.0 query path against a scripted peer: after 'H' the server's
// lines reach the host without their end line; after 'G' the host's data go
// out as lines with the end line, or an abort line when the host gives up or
// its data cannot be carried. Cuts at every byte and errors mid-copy leave
// no success behind and the next call in step (or finding the link gone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/query.h"
#include "tests/unit/backend/backend_test_support.h"

namespace {

using namespace backendtest;
using plugin::PGresult;

const std::string emptyQuery("Q \0", 3);
const std::string emptyAnswer("I\0", 2);
const std::string endLine = "\\.\n";
const std::string copyOutStart = "H";
const std::string copyInStart = "G";
std::string firstWrite(const std::string& sql) { return "Q" + cstr(sql) + emptyQuery; }
std::string completion(const std::string& tag) { return msg('C', cstr(tag)); }
std::string abortLine(const std::string& reason) { return std::string(1, '\0') + reason + "\n"; }

class QueryCopy : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    db.conn = conn;
  }
  void TearDown() override {
    for (PGresult* r : results) plugin::freePGresult(r);
    ConnTest::TearDown();
  }
  PGresult* exec(const std::string& sql, const std::string& response) {
    if (!response.empty()) sock->queue(response);
    PGresult* result = plugin::PQexec(&db, conn, sql.c_str());
    results.push_back(result);
    return result;
  }
  void fresh() {
    sock->writes.clear();
    sock->chunks.clear();
    std::free(conn->inChunk);
    plugin::resetBackendConn(conn);
    taken.clear();
    steps.clear();
  }
  // A host that takes every line (or stops after stopAfter steps).
  void hostTakes(std::optional<size_t> stopAfter = std::nullopt) {
    host.copyOutData = [this, stopAfter](const char* bytes, int32_t length) {
      steps.push_back(static_cast<size_t>(length));
      taken.append(bytes, static_cast<size_t>(length));
      return stopAfter && steps.size() >= *stopAfter ? -1 : 0;
    };
  }
  // A host whose data are these chunks, then the end, or a failure with reason.
  void hostGives(std::vector<std::string> chunks, std::optional<std::string> failure = {}) {
    auto left = std::make_shared<std::deque<std::string>>(chunks.begin(), chunks.end());
    host.copyInData = [left, failure](char* buffer, int32_t capacity) -> int32_t {
      if (left->empty()) {
        if (!failure) return 0;
        std::snprintf(buffer, static_cast<size_t>(capacity), "%s", failure->c_str());
        return -1;
      }
      std::string chunk = left->front();
      left->pop_front();
      std::memcpy(buffer, chunk.data(), chunk.size());
      return static_cast<int32_t>(chunk.size());
    };
  }
  // What went out after the text's first write.
  std::string sentAfterText(const std::string& sql) {
    const std::string all = sock->written();
    EXPECT_EQ(all.substr(0, firstWrite(sql).size()), firstWrite(sql));
    return all.substr(std::min(all.size(), firstWrite(sql).size()));
  }
  void expectInStep() {
    EXPECT_EQ(unread(conn, sock), "");
    PGresult* next = exec("update", completion("UPDATE 7") + emptyAnswer);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->commandStatus, "UPDATE 7");
  }

  plugin::DBDatabase db{};
  std::vector<PGresult*> results;
  std::string taken;
  std::vector<size_t> steps;
};

TEST_F(QueryCopy, TheServersLinesReachTheHostWithoutTheirEndLine) {
  std::string large;
  for (int i = 0; i < 20000; ++i) large += std::to_string(i) + "\trow of some length\n";
  struct Case {
    const char* name;
    std::string lines;
  } cases[] = {
      {"two lines", "1\tx\n2\ty\n"},
      {"none", ""},
      // Lines that start as the end line does, and are none.
      {"look-alikes", "\\N\t1\n\\\\.\n\\.x\n\\\n\\.\\.\n.\n"},
      {"a CSV value across lines", "1,\"a\n\\.x\nb\"\n"},
      {"more than one step", large},
  };
  hostTakes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    PGresult* r = exec("copy t to stdout", copyOutStart + c.lines + endLine + completion("COPY 2") +
                                               emptyAnswer);
    ASSERT_NE(r, nullptr) << conn->message;
    EXPECT_EQ(r->status, plugin::statusCommandOk);
    EXPECT_STREQ(r->commandStatus, "COPY 2");
    EXPECT_EQ(db.errorCode, 0);
    EXPECT_EQ(taken, c.lines);
    for (size_t step : steps) EXPECT_LE(step, 64u * 1024);
    EXPECT_EQ(sock->writes.size(), 1u) << "the empty query sent with the text answers the COPY";
    expectInStep();
  }
  EXPECT_GT(steps.size(), 1u) << "the large case went in steps";
}

// The host stops taking, the host offers no routine, the server fails the
// COPY half-way: each ends the request as the 3.0 path ends it, with every
// byte of the response read.
TEST_F(QueryCopy, FailuresOfACopyToStdout) {
  const std::string lines = std::string(100000, 'x') + "\n" + std::string(100000, 'y') + "\n";
  struct Case {
    const char* name;
    bool hostRoutine;
    std::optional<size_t> stopAfter;
    std::string response;
    int32_t errorCode;
    std::string message;
    std::string taken;
  } cases[] = {
      {"the host stops after its first step", true, 1,
       copyOutStart + lines + endLine + completion("COPY 2") + emptyAnswer, 1013,
       "COPY TO STDOUT: the program stopped taking the rows; the rest were read and dropped\n",
       lines.substr(0, 64 * 1024)},
      {"no host routine", false, std::nullopt,
       copyOutStart + lines + endLine + completion("COPY 2") + emptyAnswer, 1004,
       "ERROR:  COPY is not supported through the plugin\n", ""},
      {"the server fails half-way", true, std::nullopt,
       copyOutStart + "1\n2\n" + endLine + msg('E', cstr("ERROR:  canceling statement")) +
           emptyAnswer,
       1004, "ERROR:  canceling statement", "1\n2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    host.copyOutData = nullptr;
    if (c.hostRoutine) hostTakes(c.stopAfter);
    EXPECT_EQ(exec("copy t to stdout", c.response), nullptr);
    EXPECT_EQ(db.errorCode, c.errorCode);
    EXPECT_EQ(std::string(conn->message), c.message);
    EXPECT_EQ(taken, c.taken);
    expectInStep();
  }
}

TEST_F(QueryCopy, TheHostsDataGoOutAsLinesWithTheEndLine) {
  const std::string copied = copyInStart + completion("COPY 1") + emptyAnswer;
  const std::string failed =
      copyInStart + msg('E', cstr("ERROR:  COPY from stdin failed: why")) + emptyAnswer;
  const std::string zeroByte("1\0\n", 3);
  struct Case {
    const char* name;
    bool hostRoutine;
    std::vector<std::string> chunks;
    std::optional<std::string> failure;
    std::string sent;
    bool fails;
  } cases[] = {
      {"lines", true, {"1\tx\n", "2\ty\n"}, {}, "1\tx\n2\ty\n" + endLine, false},
      {"no data", true, {}, {}, endLine, false},
      {"a last line without its end", true, {"1\tx"}, {}, "1\tx\n" + endLine, false},
      {"the host's own end line", true, {"1\n\\.\n"}, {}, "1\n" + endLine, false},
      {"the end line across chunks", true, {"1\n\\", ".", "\n"}, {}, "1\n" + endLine, false},
      {"a last \\. without its line end", true, {"1\n\\."}, {}, "1\n" + endLine, false},
      {"a last lone backslash", true, {"1\n\\"}, {}, "1\n\\\n" + endLine, false},
      {"look-alikes", true, {"\\N\n\\\\.\n\\", ".x\n\\.", "\\.\n"}, {},
       "\\N\n\\\\.\n\\.x\n\\.\\.\n" + endLine, false},
      // Given up: the abort line starts a line of its own.
      {"the host fails mid-line", true, {"1\tpart"}, "disk gone",
       "1\tpart\n" + abortLine("disk gone"), true},
      {"the host fails without a reason", true, {"1\n"}, "",
       "1\n" + abortLine("the program's COPY data source failed"), true},
      {"a reason of two lines", true, {}, "a\nb", abortLine("a b"), true},
      {"data past an end line", true, {"1\n\\.\n", "2\n"}, {},
       "1\n" + abortLine("the COPY data hold a line that reads \\. alone before their end, which "
                         "protocol 1.0 cannot carry; nothing was copied (connect straight to the "
                         "server for such data)"),
       true},
      {"a zero byte", true, {"0\n", zeroByte}, {},
       "0\n" + abortLine("the COPY data hold a zero byte, which no text COPY can carry; nothing "
                         "was copied"),
       true},
      {"no host routine", false, {}, {}, abortLine("COPY is not supported through the plugin"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    host.copyInData = nullptr;
    if (c.hostRoutine) hostGives(c.chunks, c.failure);
    PGresult* r = exec("copy t from stdin", c.fails ? failed : copied);
    EXPECT_EQ(sentAfterText("copy t from stdin"), c.sent);
    if (c.fails) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(db.errorCode, 1004);
    } else {
      ASSERT_NE(r, nullptr) << conn->message;
      EXPECT_STREQ(r->commandStatus, "COPY 1");
    }
    expectInStep();
  }
}

// A COPY after the text's first row group still gets its data, either way.
TEST_F(QueryCopy, ACopyAfterTheAnswerStillMovesItsData) {
  const std::string select1 = msg('P', cstr("blank")) + "T" + description({{"n", 23, 4}}) +
                              row({"1"}) + completion("SELECT");
  hostGives({"5\n"});
  hostTakes();
  PGresult* r = exec("s", select1 + copyInStart + completion("COPY 1") + copyOutStart + "6\n" +
                              endLine + completion("COPY 1") + emptyAnswer);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rowCount, 1);
  EXPECT_EQ(sentAfterText("s"), "5\n" + endLine);
  EXPECT_EQ(taken, "6\n");
  expectInStep();
}

// Cut at every byte, either way: nothing is reported done before the last
// answer came, the host never gets a byte that was not sent, and the next
// call finds the link gone instead of reading leftovers.
TEST_F(QueryCopy, ACopyResponseCutAtEveryByte) {
  const std::string lines = "1\tx\n\\N\t\\\\.\n";
  const std::string out = copyOutStart + lines + endLine + completion("COPY 2") + emptyAnswer;
  const std::string in = copyInStart + completion("COPY 2") + emptyAnswer;
  for (const std::string* whole : {&out, &in}) {
    for (size_t cut = 0; cut < whole->size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << (whole == &out ? "out" : "in") << " cut at " << cut);
      fresh();
      hostTakes();
      hostGives({"1\n", "2\n"});
      PGresult* r = exec("copy", whole->substr(0, cut));
      const bool lastAnswerCame = cut + 1 == whole->size();  // only its empty text is missing
      if (r != nullptr) {
        EXPECT_TRUE(lastAnswerCame) << "a COPY is done only once its last answer came";
      } else {
        EXPECT_NE(db.errorCode, 0);
      }
      EXPECT_EQ(lines.substr(0, taken.size()), taken);
      EXPECT_EQ(exec("next", completion("UPDATE 1") + emptyAnswer), nullptr);
      EXPECT_EQ(db.errorCode, 1000);
    }
  }
}

}  // namespace
