// The query cycle: one SQL text sent, its whole response read, outcomes
// recorded; texts of several statements leave the connection in step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backend/db_database.h"
#include "backend/query.h"
#include "tests/unit/backend/backend_test_support.h"

namespace {

using namespace backendtest;
using plugin::PGresult;

// The explicit length keeps the closing NUL, which a plain literal would lose. The message is a
// one-space query text, 3 bytes in all; emptyAnswer below is 2 bytes by the same means.
const std::string emptyQuery("Q \0", 3);
const std::string emptyAnswer("I\0", 2);

std::string query(const std::string& sql) { return "Q" + cstr(sql); }
// What the first write of a text holds: the text and, unless it is empty, the
// first empty query, so a statement costs one round trip.
std::string firstWrite(const std::string& sql) {
  return query(sql) + (sql.empty() ? "" : emptyQuery);
}

// Runs PQexec against queued server bytes and owns the results. A test that frees a result itself
// must call PQexec directly, since anything returned by exec() is freed again in TearDown.
class Query : public ConnTest {
 protected:
  void SetUp() override {
    // The base set-up goes first because the next line takes conn from it.
    ConnTest::SetUp();
    db.conn = conn;
  }
  PGresult* exec(const std::string& sql, const std::string& response) {
    // An empty response queues nothing, which is how a test plays a server that stays silent or
    // has closed.
    if (!response.empty()) sock->queue(response);
    PGresult* result = plugin::PQexec(&db, conn, sql.c_str());
    // Null results are recorded too, so freePGresult has to accept null.
    results.push_back(result);
    return result;
  }
  void TearDown() override {
    for (PGresult* r : results) plugin::freePGresult(r);
    ConnTest::TearDown();
  }
  plugin::DBDatabase db{};
  std::vector<PGresult*> results;
};

// Announces a row group of one column; the row() messages of a test come after it.
const std::string oneColumn = "T" + description({{"n", 23, 4}});
const std::string portal = msg('P', cstr("blank"));

struct CycleCase {
  const char* name;
  std::string response;
  int status;            // -1: no result
  int32_t errorCode;
  std::string message;   // expected when errorCode is not 0
  int laterEmptyQueries;  // empty queries sent after the first write, as completions came
};

  // Each response is what a server sends for the text and for the empty
  // queries the plugin sent (the first with the text, one per further completion).
std::vector<CycleCase> oneTextCases() {
  return {
      {"text the server finds empty", emptyAnswer + emptyAnswer, plugin::statusEmptyQuery, 0, "",
       0},
      {"command", portal + msg('C', cstr("UPDATE 3")) + emptyAnswer, plugin::statusCommandOk, 0,
       "", 0},
      {"two commands", msg('C', cstr("INSERT 0 1")) + msg('C', cstr("DELETE 2")) + emptyAnswer +
                           emptyAnswer,
       plugin::statusCommandOk, 0, "", 1},
      {"error alone", msg('E', cstr("ERROR:  syntax error")) + emptyAnswer, -1, 1004,
       "ERROR:  syntax error", 0},
      {"command then error", msg('C', cstr("UPDATE 1")) + msg('E', cstr("ERROR:  no")) + emptyAnswer,
       -1, 1004, "ERROR:  no", 0},
      {"notice then command", msg('N', cstr("NOTICE:  hm")) + msg('C', cstr("UPDATE 0")) + emptyAnswer,
       -1, 1005, "NOTICE:  hm", 0},
      {"notice on an empty text", msg('N', cstr("NOTICE:  x")) + emptyAnswer + emptyAnswer, -1,
       1005, "NOTICE:  x", 0},
      {"unknown type Z", "Z", -1, 1003, "exec - unknown protocol\n", 0},
      {"unknown type A", "A", -1, 1003, "exec - unknown protocol\n", 0},
      {"nothing comes", "", -1, 1000, "exec - backend closed abnormally\n", 0},
      {"broken before the empty-query answer", msg('C', cstr("UPDATE 1")), -1, 1000,
       "exec - backend closed abnormally\n", 0},
      // A backend that says FATAL and closes: its text is the outcome, the
      // break shows at the next call.
      {"error, then the link breaks", msg('E', cstr("FATAL:  terminating")), -1, 1004,
       "FATAL:  terminating", 0},
      {"tag cut off", "C" + std::string("UPD"), -1, 1001,
       "PQexec() -- query command completed, but return message from backend cannot be read.", 0},
      {"error text cut off", "E" + std::string("ERR"), -1, 1002,
       "PQexec() -- error return detected from backend, but attempt to read the error message failed.",
       0},
      {"notice text cut off", "N" + std::string("NOT"), -1, 1002,
       "PQexec() -- error return detected from backend, but attempt to read the error message failed.",
       0},
  };
}

TEST_F(Query, ResponsesOfOneText) {
  for (const CycleCase& c : oneTextCases()) {
    SCOPED_TRACE(c.name);
    sock->writes.clear();
    std::free(conn->inChunk);
    plugin::resetBackendConn(conn);
    db.errorCode = 77;
    PGresult* r = exec("some sql", c.response);
    if (c.status < 0) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->fieldCount, 0);
      EXPECT_EQ(r->rowCount, 0);
    }
    EXPECT_EQ(db.errorCode, c.errorCode);
    if (c.errorCode != 0) {
      EXPECT_EQ(std::string(conn->message), c.message);
    }
    ASSERT_EQ(sock->writes.size(), 1u + c.laterEmptyQueries);
    EXPECT_EQ(sock->writes[0], firstWrite("some sql"));
    for (int i = 1; i <= c.laterEmptyQueries; ++i) EXPECT_EQ(sock->writes[i], emptyQuery);
    if (c.errorCode != 1000) {
      EXPECT_EQ(unread(conn, sock), "") << "the whole response was read";
    }
  }
}

TEST_F(Query, AnEmptyTextSendsNoEmptyQuery) {
  PGresult* r = exec("", emptyAnswer);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, plugin::statusEmptyQuery);
  EXPECT_EQ(db.errorCode, 0);
  ASSERT_EQ(sock->writes.size(), 1u);
  EXPECT_EQ(sock->writes[0], query(""));
  EXPECT_EQ(unread(conn, sock), "");
}

// Two commands answer one text: the second tag replaces the first, and of its 100 characters 42
// are kept.
TEST_F(Query, CommandResultCarriesTheLastTagCutToFit) {
  PGresult* r = exec("x", msg('C', cstr("INSERT 0 1")) + msg('C', cstr(std::string(100, 'T'))) +
                              emptyAnswer + emptyAnswer);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->commandStatus), std::string(42, 'T'));
  // Reuses the connection, so it also shows that both empty answers were consumed; the shorter tag
  // carries nothing over from the long one.
  PGresult* single = exec("y", msg('C', cstr("UPDATE 12")) + emptyAnswer);
  EXPECT_STREQ(single->commandStatus, "UPDATE 12");
}

TEST_F(Query, SelectReadsTheRowsThenOneEmptyQueryKeepsStep) {
  PGresult* r = exec("select n from t",
                     portal + oneColumn + row({"5"}) + row({"6"}) + msg('C', cstr("SELECT")) +
                         emptyAnswer);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  EXPECT_EQ(r->rowCount, 2);
  EXPECT_EQ(db.errorCode, 0);
  // Knowing the response ended costs 3 bytes in the query's own write and a
  // 2-byte answer, no round trip of its own.
  ASSERT_EQ(sock->writes.size(), 1u);
  EXPECT_EQ(sock->writes[0], firstWrite("select n from t"));
  EXPECT_EQ(unread(conn, sock), "");
}

TEST_F(Query, SelectWithoutRowsAndNoticeBeforeTheRows) {
  PGresult* none = exec("s", portal + oneColumn + msg('C', cstr("SELECT")) + emptyAnswer);
  EXPECT_EQ(none->rowCount, 0);
  // The column count comes from the description message, so it is known even when no row follows.
  EXPECT_EQ(none->fieldCount, 1);
  PGresult* noticed = exec("s", msg('N', cstr("NOTICE:  first")) + portal + oneColumn + row({"1"}) +
                                    msg('C', cstr("SELECT")) + emptyAnswer);
  // A notice ahead of rows keeps the result and only sets code 1005, whereas a notice ahead of a
  // plain command gives null.
  ASSERT_NE(noticed, nullptr);
  EXPECT_EQ(noticed->rowCount, 1);
  EXPECT_EQ(db.errorCode, 1005);
}

struct InStepCase {
  const char* name;
  std::string response;   // of the first text; the next call must read only its own
  int32_t errorCode;
  std::string message;
  uint8_t status;
  int rows;
  int laterEmptyQueries;   // after the first write
};

std::vector<InStepCase> inStepCases() {
  const std::string select1 = portal + oneColumn + row({"1"}) + msg('C', cstr("SELECT"));
  return {
      {"select then select", select1 + portal + oneColumn + row({"2"}) + row({"3"}) +
                                 msg('C', cstr("SELECT")) + emptyAnswer,
       0, "", plugin::statusRowsOk, 1, 0},
      {"command then select", msg('C', cstr("UPDATE 1")) + select1 + emptyAnswer, 0, "",
       plugin::statusRowsOk, 1, 0},
      {"two commands then select", msg('C', cstr("UPDATE 1")) + msg('C', cstr("UPDATE 2")) +
                                       select1 + emptyAnswer + emptyAnswer,
       0, "", plugin::statusRowsOk, 1, 1},
      {"select then commands", select1 + msg('C', cstr("UPDATE 1")) + msg('C', cstr("DELETE 1")) +
                                   emptyAnswer,
       0, "", plugin::statusRowsOk, 1, 0},
      {"select then error", select1 + msg('E', cstr("ERROR:  later")) + emptyAnswer, 1004,
       "ERROR:  later", plugin::statusRowsOk, 1, 0},
      {"select then failing select", select1 + portal + oneColumn + row({"9"}) +
                                         msg('E', cstr("ERROR:  in rows")) + emptyAnswer,
       1004, "ERROR:  in rows", plugin::statusRowsOk, 1, 0},
      {"select then notice", select1 + msg('N', cstr("NOTICE:  after")) + emptyAnswer, 1005,
       "NOTICE:  after", plugin::statusRowsOk, 1, 0},
      // The first rows are answered, and the code says they are not all.
      {"error inside the rows", portal + oneColumn + row({"1"}) + msg('E', cstr("ERROR:  boom")) +
                                    emptyAnswer,
       1004, "ERROR:  boom", plugin::statusFatalError, 1, 0},
      {"select then unknown type", select1 + "Z", 1003, "exec - unknown protocol\n",
       plugin::statusRowsOk, 1, 0},
  };
}

TEST_F(Query, TextsOfSeveralStatementsLeaveTheConnectionInStep) {
  for (const InStepCase& c : inStepCases()) {
    SCOPED_TRACE(c.name);
    sock->writes.clear();
    PGresult* r = exec("several", c.response);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->rowCount, c.rows);
    EXPECT_STREQ(r->rows[0][0].value, "1");
    EXPECT_EQ(db.errorCode, c.errorCode);
    if (!c.message.empty()) {
      EXPECT_EQ(std::string(conn->message), c.message);
    }
    EXPECT_EQ(static_cast<int>(sock->writes.size()), 1 + c.laterEmptyQueries);
    EXPECT_EQ(sock->writes[0], firstWrite("several"));
    EXPECT_EQ(unread(conn, sock), "");
    // The next call reads its own response, not what the text left behind.
    PGresult* next = exec("update", msg('C', cstr("UPDATE 7")) + emptyAnswer);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->commandStatus, "UPDATE 7");
    EXPECT_EQ(db.errorCode, 0);
  }
}

TEST_F(Query, OutOfStepRowsSendNothingMore) {
  // The row group broke off: there is no knowing where a message starts, so
  // nothing more is sent or read.
  PGresult* r = exec("s", portal + oneColumn + "D\x80" + be32(0x7FFFFFF0) + "junk");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, plugin::statusBadResponse);
  EXPECT_EQ(sock->writes.size(), 1u) << "only the text and its first empty query";
  EXPECT_EQ(db.errorCode, 1003) << "a cut-short result is not reported as a success";
}

// A link that breaks after the first result was read belongs to the next
// call: a server that sent its error inside the rows and then closed (a
// backend terminated mid-result) keeps its own text with code 1004, and a
// select read to its completion is a good result. Both were overwritten with
// code 1000 and "exec - backend closed abnormally".
TEST_F(Query, ABreakAfterTheResultBelongsToTheNextCall) {
  const std::string terminated = "FATAL:  terminating connection due to administrator command\n";
  // No emptyAnswer is queued, so the link ends right after the error text. The row read before the
  // error stays in the result.
  PGresult* cut = exec("s", portal + oneColumn + row({"5"}) + msg('E', cstr(terminated)));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->status, plugin::statusFatalError);
  EXPECT_EQ(cut->rowCount, 1);
  EXPECT_EQ(db.errorCode, 1004);
  EXPECT_EQ(std::string(conn->message), terminated);
  // Only now is the break reported, with a null result and code 1000.
  EXPECT_EQ(exec("next", ""), nullptr);
  EXPECT_EQ(db.errorCode, 1000);
  EXPECT_STREQ(conn->message, "exec - backend closed abnormally\n");
}

TEST_F(Query, ACompletedSelectWhoseEmptyQueryGoesUnansweredIsGood) {
  // The response stops after the completion tag, so the empty query that follows it meets a broken
  // link.
  PGresult* r = exec("s", portal + oneColumn + row({"5"}) + row({"6"}) + msg('C', cstr("SELECT")));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  EXPECT_EQ(r->rowCount, 2);
  EXPECT_EQ(db.errorCode, 0);
  EXPECT_EQ(exec("next", ""), nullptr);
  EXPECT_EQ(db.errorCode, 1000);
}

TEST_F(Query, BrokenConnectionStaysBroken) {
  EXPECT_EQ(exec("a", ""), nullptr);
  EXPECT_EQ(db.errorCode, 1000);
  // Marks where the second call begins, so the loop below looks only at host calls made after the
  // break.
  size_t hostCalls = host.calls.size();
  EXPECT_EQ(exec("b", ""), nullptr);
  EXPECT_EQ(db.errorCode, 1000);
  EXPECT_STREQ(conn->message, "exec - backend closed abnormally\n");
  for (size_t i = hostCalls; i < host.calls.size(); ++i)
    EXPECT_NE(host.calls[i], "pluginSocketReadAll") << "no read once broken";
}

TEST_F(Query, LongQueryTextGoesOutInOneWriteOfItsOwn) {
  std::string sql = "select '" + std::string(9000, 'x') + "'";
  exec(sql, emptyAnswer);
  ASSERT_EQ(sock->writes.size(), 3u);
  EXPECT_EQ(sock->writes[0], "Q");
  EXPECT_EQ(sock->writes[1], cstr(sql));
  EXPECT_EQ(sock->writes[2], emptyQuery);
}

TEST_F(Query, ResultRecordThatCannotBeMadeIsReported) {
  sock->queue("!" + emptyAnswer);   // the input chunk is taken before allocations fail
  // Reading the '!' pulls in the whole chunk, so the empty answer is already buffered and the exec
  // below can queue nothing.
  ASSERT_EQ(plugin::readByte(conn), '!');
  AllocatorHook allocator;
  // From here every allocation fails, including that of the result record; failAt(0) ends this
  // before the checks.
  allocator.failFrom(1);
  EXPECT_EQ(exec("", ""), nullptr);
  allocator.failAt(0);
  EXPECT_EQ(db.errorCode, 1006);
  EXPECT_STREQ(conn->message, "PQexec() -- out of memory\n");
}

TEST_F(Query, FailedAllocationsInRowsLeaveTheConnectionInStep) {
  const std::string response = portal + oneColumn + row({"1"}) + row({"2"}) +
                               msg('C', cstr("SELECT")) + emptyAnswer;
  AllocatorHook allocator;
  // Each round fails one allocation, the second in round 1 up to the ninth in round 8.
  for (int failing = 1; failing <= 8; ++failing) {
    SCOPED_TRACE(failing);
    sock->queue(response);
    allocator.failAt(failing + 1);   // the first allocation is the input chunk
    // PQexec is called directly because the result is freed within the round; exec() would have it
    // freed twice.
    PGresult* r = plugin::PQexec(&db, conn, "s");
    allocator.failAt(0);
    if (r == nullptr) {
      EXPECT_EQ(db.errorCode, 1006);
    } else {
      EXPECT_TRUE(r->status == plugin::statusFatalError || r->status == plugin::statusRowsOk);
    }
    plugin::freePGresult(r);
    // Whatever could not be stored must still be read, or the UPDATE 7 below would be preceded by
    // old bytes.
    EXPECT_EQ(unread(conn, sock), "");
    PGresult* next = exec("update", msg('C', cstr("UPDATE 7")) + emptyAnswer);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->commandStatus, "UPDATE 7");
  }
}

// Tries each proper prefix of the response, from nothing up to one byte short of the whole.
TEST_F(Query, StreamCutAtEveryByteNeverCrashes) {
  const std::string whole = portal + oneColumn + row({"1"}) + msg('N', cstr("NOTICE:  n")) +
                            row({std::nullopt}) + msg('C', cstr("SELECT")) + emptyAnswer;
  // Offset of the completion message's type byte. A cut equal to it delivers both rows but no
  // completion, so it must not look clean; one byte more delivers the 'C', and the result must
  // hold both rows even if the tag is cut.
  const size_t completion = whole.find("CSELECT");
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::free(conn->inChunk);
    plugin::resetBackendConn(conn);
    PGresult* r = exec("s", whole.substr(0, cut));
    if (cut > completion) {
      // Every row came before the break; the result holds them all.
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->rowCount, 2);
      continue;
    }
    // Any one sign is enough: no result, a status other than rows-ok, or a nonzero code.
    EXPECT_TRUE(r == nullptr || r->status != plugin::statusRowsOk || db.errorCode != 0)
        << "a cut response is never reported as a clean success (cut at " << cut << ")";
  }
}

// Every response shape above, cut at every byte: a command or empty result is
// clean only once the last answer's type byte came, a row result only once its
// completion was read, and the next call finds the link gone instead of
// reading leftovers.
TEST_F(Query, EveryResponseShapeCutAtEveryByte) {
  std::vector<std::string> responses;
  for (const CycleCase& c : oneTextCases()) responses.push_back(c.response);
  for (const InStepCase& c : inStepCases()) responses.push_back(c.response);
  for (size_t shape = 0; shape < responses.size(); ++shape) {
    const std::string& whole = responses[shape];
    const size_t firstCompletion = whole.find("CSELECT");
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << "response " << shape << " cut at " << cut);
      sock->chunks.clear();
      std::free(conn->inChunk);
      plugin::resetBackendConn(conn);
      PGresult* r = exec("some sql", whole.substr(0, cut));
      const bool lastAnswerCame = cut + 1 == whole.size();   // only its empty text is missing
      if (r == nullptr) {
        EXPECT_NE(db.errorCode, 0);
      } else if (r->status == plugin::statusRowsOk) {
        EXPECT_NE(firstCompletion, std::string::npos);
        EXPECT_GT(cut, firstCompletion) << "rows are good only once their completion came";
      } else if (r->status == plugin::statusCommandOk || r->status == plugin::statusEmptyQuery) {
        EXPECT_TRUE(lastAnswerCame) << "a command is done only once its last answer came";
      } else {
        EXPECT_NE(db.errorCode, 0) << "a broken row result says so";
      }
      EXPECT_EQ(exec("next", msg('C', cstr("UPDATE 1")) + emptyAnswer), nullptr);
      EXPECT_EQ(db.errorCode, 1000);
    }
  }
}

}  // namespace
