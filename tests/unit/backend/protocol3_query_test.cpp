// The 3.0 query cycle: each response read to its ReadyForQuery and answered
// with the 1.0 path's result, code and text; malformed input is refused and
// leaves the connection either in step or given up, never misread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backend/db_database.h"
#include "backend/protocol3_query.h"
#include "backend/query.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using namespace proto3test;
using plugin::PGresult;

// Runs statements through PQexec on a connection marked as protocol 3, against a scripted server.
// Tests that rebuild the connection inside a loop call ConnTest's TearDown and SetUp directly and
// so must set protocol3 again themselves.
class Query3 : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    conn->protocol3 = 1;
    db.conn = conn;
  }
  // The answer is queued before the call because PQexec sends and reads in one go. An empty
  // response queues nothing, so the statement meets whatever the test queued itself, or the end of
  // the script.
  PGresult* exec(const std::string& sql, const std::string& response) {
    if (!response.empty()) sock->queue(response);
    PGresult* result = plugin::PQexec(&db, conn, sql.c_str());
    // Kept even when null, so tests never free a result, and freePGresult has to accept null.
    results.push_back(result);
    return result;
  }
  // Results go before the base fixture takes the connection down.
  void TearDown() override {
    for (PGresult* r : results) plugin::freePGresult(r);
    ConnTest::TearDown();
  }
  plugin::DBDatabase db{};
  std::vector<PGresult*> results;
};

// Each of these is a whole message, so a test builds a response by joining it with rows, a
// completion and ready().
const std::string intColumn = rowDescription({{"n", 23, 4}});
const std::string text2 = rowDescription({{"a", 25, -1}, {"b", 25, -1}});

struct CycleCase {
  const char* name;
  std::string response;   // up to and including ReadyForQuery
  // A negative status means PQexec must return null; the rows and tag are then not looked at.
  int status;             // -1: no result
  int32_t rows;
  int32_t errorCode;
  std::string message;    // checked when errorCode is not 0
  std::string tag;        // checked for a command result
};

// The cases share one connection that is never rebuilt, so each also proves that the one before
// left the stream in step. A byte left over from one response would spoil the next.
TEST_F(Query3, ResponsesLandAsOnTheOldPath) {
  const std::string divide = error("division by zero");
  const std::string notice = fields('N', {{'S', "NOTICE"}, {'M', "hi"}});
  // The position of a notice decides its effect: before the first row it sets code 1005, between
  // rows the code stays 0. An error after a row keeps that row but marks the result fatal, while
  // an error after a finished row group leaves the status good and shows only in the code.
  const CycleCase cases[] = {
      {"empty text", m3('I') + ready(), plugin::statusEmptyQuery, 0, 0, "", ""},
      {"command", complete("UPDATE 3") + ready(), plugin::statusCommandOk, 0, 0, "", "UPDATE 3"},
      {"two commands: the last tag", complete("INSERT 0 1") + complete("DELETE 2") + ready(),
       plugin::statusCommandOk, 0, 0, "", "DELETE 2"},
      {"select", intColumn + dataRow({"1"}) + dataRow({"2"}) + complete("SELECT 2") + ready(),
       plugin::statusRowsOk, 2, 0, "", ""},
      {"select of no rows", intColumn + complete("SELECT 0") + ready(), plugin::statusRowsOk, 0, 0,
       "", ""},
      {"error", divide + ready(), -1, 0, 1004, "ERROR:  division by zero\n", ""},
      {"command then error", complete("INSERT 0 1") + divide + ready(), -1, 0, 1004,
       "ERROR:  division by zero\n", ""},
      {"notice then command", notice + complete("DO") + ready(), -1, 0, 1005, "NOTICE:  hi\n", ""},
      {"notice then select", notice + intColumn + dataRow({"1"}) + complete("SELECT 1") + ready(),
       plugin::statusRowsOk, 1, 1005, "NOTICE:  hi\n", ""},
      {"notice before the first row", intColumn + notice + dataRow({"1"}) + complete("SELECT 1") +
                                          ready(),
       plugin::statusRowsOk, 1, 1005, "NOTICE:  hi\n", ""},
      {"notice between rows leaves its text only", intColumn + dataRow({"1"}) + notice +
                                                       complete("SELECT 1") + ready(),
       plugin::statusRowsOk, 1, 0, "", ""},
      {"command then select: the rows", complete("SET") + intColumn + dataRow({"5"}) +
                                            complete("SELECT 1") + ready(),
       plugin::statusRowsOk, 1, 0, "", ""},
      {"select then more: first group kept, later error noted",
       intColumn + dataRow({"1"}) + complete("SELECT 1") + intColumn + dataRow({"2"}) +
           complete("SELECT 1") + divide + ready(),
       plugin::statusRowsOk, 1, 1004, "ERROR:  division by zero\n", ""},
      {"error inside the rows", intColumn + dataRow({"1"}) + divide + ready(),
       plugin::statusFatalError, 1, 1004, "ERROR:  division by zero\n", ""},
      {"parameter status and notification set aside",
       parameter("TimeZone", "UTC") + m3('A', be32(7) + cstr("ch") + cstr("x")) +
           complete("SET") + ready(),
       plugin::statusCommandOk, 0, 0, "", "SET"},
      {"unknown message type", m3('x', "junk") + ready(), -1, 0, 1003, "exec - unknown protocol\n",
       ""},
      {"row that does not match its description", intColumn + dataRow({"1", "2"}) +
                                                      complete("SELECT 1") + ready(),
       plugin::statusBadResponse, 0, 1003,
       "makePGresult() -- a data row does not match its description\n", ""},
      {"row whose value runs past its end", intColumn + m3('D', be16(1) + be32(9) + "12") +
                                                complete("SELECT 1") + ready(),
       plugin::statusBadResponse, 0, 1003,
       "makePGresult() -- a data row does not match its description\n", ""},
      {"description cut short", m3('T', be16(2) + cstr("a")) + complete("SELECT 0") + ready(),
       plugin::statusBadResponse, 0, 1003, "error reading type information from the 'T' message\n",
       ""},
      {"copy to stdout refused, its data dropped",
       m3('H', std::string(1, '\0') + be16(0)) + m3('d', "1\n") + m3('d', "2\n") + m3('c') +
           complete("COPY 2") + ready(),
       -1, 0, 1004, "ERROR:  COPY is not supported through the plugin\n", ""},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PGresult* r = exec("select", c.response);
    if (c.status < 0) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->rowCount, c.rows);
      if (c.status == plugin::statusCommandOk) {
        EXPECT_STREQ(r->commandStatus, c.tag.c_str());
      }
    }
    EXPECT_EQ(db.errorCode, c.errorCode);
    // With code 0 the text is not compared, because a notice between rows may have left its own
    // there.
    if (c.errorCode != 0) {
      EXPECT_EQ(std::string(conn->message), c.message);
    }
    EXPECT_EQ(unread(conn, sock), "") << "the whole response is read, up to ReadyForQuery";
    EXPECT_FALSE(conn->closed);
  }
}

TEST_F(Query3, QueryMessageIsOneExchangeWithoutEmptyQueries) {
  exec("update t set a = 1", complete("UPDATE 1") + ready());
  ASSERT_EQ(sock->writes.size(), 1u);
  EXPECT_EQ(sock->writes[0], queryMessage("update t set a = 1"));
}

// Covers the values that are easy to confuse: an escaped zero byte, NULL, an empty text and a
// plain backslash.
TEST_F(Query3, ValuesAsTheOldPathGivesThem) {
  const std::string byteaText = rowDescription({{"a", 17, -1}, {"b", 25, -1}});
  PGresult* r = exec("select", byteaText + dataRow({std::string("a\\000b"), std::nullopt}) +
                                   dataRow({std::string(), std::string("x\\y")}) +
                                   complete("SELECT 2") + ready());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->fieldCount, 2);
  EXPECT_STREQ(r->fields[0].name, "a");
  EXPECT_EQ(r->fields[0].size, -1);
  EXPECT_EQ(r->binaryRows, 0);
  ASSERT_EQ(r->rowCount, 2);
  // The six characters a\000b become three bytes with a zero in the middle. The comparison goes by
  // length, since a C string would end after the 'a'.
  EXPECT_EQ(std::string(r->rows[0][0].value, r->rows[0][0].length), std::string("a\0b", 3));
  // Records that the value now holds a zero byte produced by unescaping.
  EXPECT_EQ(r->rows[0][0].unescapedNul, 1);
  EXPECT_EQ(r->rows[0][1].length, -1) << "NULL";
  EXPECT_EQ(r->rows[1][0].length, 0) << "an empty text is not NULL";
  EXPECT_STREQ(r->rows[1][1].value, "x\\y") << "a backslash that starts no sequence stays";
}

// A text of several selects answers with its first row group alone: the later
// groups are read and dropped, never put in its place (which would also leak
// the first; the sanitizer and valgrind runs see that).
TEST_F(Query3, LaterRowGroupsNeitherReplaceNorJoinTheFirst) {
  // The groups differ in shape so that a mix-up shows: joined, they would make 6 rows; replaced by
  // a later one, the result would have a single field.
  PGresult* r = exec("select 1, 2; select 'x'",
                     text2 + dataRow({"1", "one"}) + dataRow({"2", "two"}) + complete("SELECT 2") +
                         intColumn + dataRow({"7"}) + complete("SELECT 1") + intColumn +
                         dataRow({"8"}) + dataRow({"9"}) + dataRow({"10"}) + complete("SELECT 3") +
                         ready());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  ASSERT_EQ(r->fieldCount, 2) << "the first group's description";
  EXPECT_STREQ(r->fields[0].name, "a");
  EXPECT_STREQ(r->fields[1].name, "b");
  ASSERT_EQ(r->rowCount, 2) << "the first group's rows, and no others";
  EXPECT_STREQ(r->rows[0][0].value, "1");
  EXPECT_STREQ(r->rows[1][1].value, "two");
  EXPECT_EQ(db.errorCode, 0);
  EXPECT_EQ(unread(conn, sock), "");
}

TEST_F(Query3, BinaryCursorRowsAreMarkedBinary) {
  // The fourth member, 1, marks the column as binary. Its value must come through as the four raw
  // bytes, compared by length because the first is already zero.
  PGresult* r = exec("fetch all in c", rowDescription({{"n", 23, 4, 1}}) +
                                           dataRow({std::string("\0\0\0\7", 4)}) +
                                           complete("FETCH 1") + ready());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->binaryRows, 1);
  ASSERT_EQ(r->rowCount, 1);
  EXPECT_EQ(std::string(r->rows[0][0].value, 4), std::string("\0\0\0\7", 4));
}

TEST_F(Query3, CopyFromStdinIsRefusedAndTheServersErrorReported) {
  // The server answers CopyFail with an error naming our text.
  sock->queue(m3('G', std::string(1, '\0') + be16(0)));
  // The server's error is queued only once a message starting with 'f' is written. If the plugin
  // never refused the copy, there would be no answer to read.
  sock->onWrite = [](fakehost::FakeSocket& s, const std::string& bytes) {
    if (!bytes.empty() && bytes[0] == 'f')
      s.queue(error("COPY from stdin failed: COPY is not supported through the plugin") + ready());
  };
  PGresult* r = plugin::PQexec(&db, conn, "copy t from stdin");
  // PQexec was called directly here, so the result is added by hand for TearDown.
  results.push_back(r);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(db.errorCode, 1004);
  // The first write is the query, the second the refusal.
  ASSERT_EQ(sock->writes.size(), 2u);
  EXPECT_EQ(sock->writes[1], m3('f', cstr("COPY is not supported through the plugin")));
  EXPECT_EQ(std::string(conn->message),
            "ERROR:  COPY from stdin failed: COPY is not supported through the plugin\n");
  sock->onWrite = nullptr;
  PGresult* next = exec("select", complete("SELECT 0") + ready());
  ASSERT_NE(next, nullptr) << "the connection is in step after the refusal";
}

// Once the server reports a client-only client_encoding (a SET by the host
// program), a quote or backslash byte can end a character: nothing more of
// this session is sent, the plugin's own escaped literals included.
TEST_F(Query3, AClientOnlyEncodingStopsEveryFurtherText) {
  // 21 counts the 15 letters of client_encoding, its zero byte, SJIS and the final zero byte.
  // Without the explicit length the string would end at the first zero.
  const std::string sjis = m3('S', std::string("client_encoding\0SJIS\0", 21));
  // The SET itself still succeeds; the refusal starts with the statement after it.
  PGresult* set = exec("set client_encoding = 'SJIS'", sjis + complete("SET") + ready());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(db.errorCode, 0);
  const size_t sent = sock->writes.size();
  // No answer is queued because nothing may be sent. The unchanged number of writes below confirms
  // that the refusal happens on this side, although it carries the same code as a server error.
  EXPECT_EQ(exec("insert into t values (E'\x83'')')", ""), nullptr);
  EXPECT_EQ(db.errorCode, 1004);
  EXPECT_NE(std::string(conn->message).find("further queries are refused"), std::string::npos)
      << conn->message;
  EXPECT_EQ(sock->writes.size(), sent);
}

// The counterpart of the test above: a reported change of encoding does not stop the session by
// itself, only one to an encoding of the refused kind.
TEST_F(Query3, AnEncodingTheServerStoresLeavesTheSessionGoing) {
  const std::string latin1 = m3('S', std::string("client_encoding\0LATIN1\0", 23));
  exec("set client_encoding = 'LATIN1'", latin1 + complete("SET") + ready());
  PGresult* r = exec("update t set a = 1", complete("UPDATE 1") + ready());
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->commandStatus, "UPDATE 1");
}

// The first call must read its second row group to the end although it does not return it.
// Otherwise the update would be answered with the leftover row instead of its own tag.
TEST_F(Query3, NextCallReadsItsOwnResponse) {
  exec("select 1; select 2", intColumn + dataRow({"1"}) + complete("SELECT 1") + intColumn +
                                 dataRow({"2"}) + complete("SELECT 1") + ready());
  PGresult* r = exec("update", complete("UPDATE 4") + ready());
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->commandStatus, "UPDATE 4");
}

TEST_F(Query3, ConnectionBreakingAtEveryByte) {
  const std::string response = intColumn + dataRow({"1"}) + dataRow({std::string("22")}) +
                               complete("SELECT 2") + ready();
  // cut stops one short of the full size, so at least the last byte is always missing. At 0
  // nothing is queued and the link breaks before any answer.
  for (size_t cut = 0; cut < response.size(); ++cut) {
    SCOPED_TRACE(cut);
    // A broken connection stays closed, so each cut needs a new one.
    ConnTest::TearDown();
    ConnTest::SetUp();
    conn->protocol3 = 1;
    PGresult* r = exec("select", response.substr(0, cut));
    // The code and text are the same wherever the break falls, even inside the final
    // ReadyForQuery.
    EXPECT_EQ(db.errorCode, 1000);
    EXPECT_EQ(std::string(conn->message), "exec - backend closed abnormally\n");
    // Rows that came whole are kept; a result cut before its completion says so.
    if (r != nullptr && cut < response.size() - ready().size()) {
      EXPECT_NE(r->status, plugin::statusRowsOk);
    }
  }
}

TEST_F(Query3, ABadLengthGivesTheConnectionUp) {
  // The length word counts its own 4 bytes, so 0, 3 and -5 are impossible. The last value
  // announces a body of 1 MiB plus one byte and is refused for its size.
  for (int32_t length : {0, 3, -5, (1 << 20) + 5}) {
    SCOPED_TRACE(length);
    ConnTest::TearDown();
    ConnTest::SetUp();
    conn->protocol3 = 1;
    EXPECT_EQ(exec("select", std::string("C") + be32(length) + "SELECT 1" + ready()), nullptr);
    EXPECT_EQ(db.errorCode, 1003);
    EXPECT_TRUE(conn->closed) << "the next message's start is unknown";
    // Nothing is queued for this call: it has to fail on the closed connection, with the code of a
    // broken link instead of a malformed message.
    EXPECT_EQ(exec("select", ""), nullptr);
    EXPECT_EQ(db.errorCode, 1000) << "later calls fail at once";
  }
}

// A DataRow is read as its bytes arrive. One whose length says 2 GiB (past
// the 1 GiB bound, which no server's row reaches) is refused before anything
// is read or set aside, and the connection is given up; one inside the bound
// whose value stops after 3 MB cost about those 3 MB (the value's block
// grows with its bytes), and a 3 MB value that does come reads back exactly.
TEST_F(Query3, ADataRowCostsTheBytesThatCameNeverTheLengthItSays) {
  const std::string textColumn = rowDescription({{"t", 25, -1}});
  const size_t sent = 3u << 20;
  struct Case {
    const char* what;
    int32_t rowLength, valueLength;   // as the length words say them
    size_t bytes;                     // value bytes sent; then the rest of the response, or nothing
    int32_t errorCode;
    // For the value that stops, twice the bytes sent leaves room for a block that grows by
    // doubling. For the complete value the limit is its own size and 64 bytes, so growth must not
    // overshoot the length stated.
    size_t largestBound;              // of any block asked for
  };
  // In the last case the row's length is the value's plus 10: 4 bytes for the length word, 2 for
  // the field count and 4 for the value's length.
  const Case cases[] = {
      {"a row that says 2 GiB", 0x7FFFFFFF, 0x7FFFFFF0, sent, 1003, 1u << 20},
      {"a value that says 1 GiB and stops", (1 << 30) - 4, (1 << 30) - 10, sent, 1000, 2 * sent + 64},
      {"a 3 MB value that comes whole", int32_t(sent) + 10, int32_t(sent), sent, 0, sent + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnTest::TearDown();
    ConnTest::SetUp();
    conn->protocol3 = 1;
    std::string value(c.bytes, 'v');
    // One odd byte in the middle makes the value uneven, so a piece lost, doubled or put in the
    // wrong place is more likely to show in the comparison.
    value[c.bytes / 2] = 'm';
    std::string stream = textColumn + "D" + be32(c.rowLength) + be16(1) + be32(c.valueLength) + value;
    // Only the good case gets an ending; in the others the stream stops after the value bytes.
    if (c.errorCode == 0) stream += complete("SELECT 1") + ready();
    // Pieces of 64 KiB spread the 3 MiB value over about 48 chunks, so its block has to be filled
    // across many reads.
    for (size_t at = 0; at < stream.size(); at += 65536) sock->queue(stream.substr(at, 65536));
    // Set up after the stream is built and queued, so that it watches the requests made from the
    // query on.
    LargestRequestHook requests;
    PGresult* r = exec("select", "");
    EXPECT_EQ(db.errorCode, c.errorCode) << conn->message;
    EXPECT_LE(requests.largestRequest(), c.largestBound);
    if (c.errorCode == 1003) {
      EXPECT_STREQ(conn->message,
                   "makePGresult() -- a data row is longer than 1 GiB; the connection was given up\n");
      EXPECT_TRUE(conn->closed);
      EXPECT_TRUE(sock->closed) << "the server no longer sends to us";
    }
    if (c.errorCode == 0) {
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->rowCount, 1);
      // Compared inside EXPECT_TRUE so that a failure does not print two texts of 3 MiB.
      EXPECT_TRUE(std::string(r->rows[0][0].value, r->rows[0][0].length) == value);
    }
  }
}

// Makes the nth allocation and those after it fail, for growing n, so the failure moves through
// the response step by step. Each round must end in one of three ways: the connection given up,
// the query complete, or an out-of-memory error with the stream still in step.
TEST_F(Query3, AllocationFailuresKeepTheConnectionInStepOrGiveItUp) {
  std::string response = intColumn;
  // 300 rows make the result grow while it is being read, so allocations fail in the middle of the
  // rows too.
  for (int i = 0; i < 300; ++i) response += dataRow({std::to_string(i)});
  response += complete("SELECT 300") + ready();
  for (int n = 1; n < 40; ++n) {
    SCOPED_TRACE(n);
    ConnTest::TearDown();
    ConnTest::SetUp();
    conn->protocol3 = 1;
    PGresult* r;
    {
      // The hook lives only in this block: the checks and the follow-up query below need working
      // allocations.
      AllocatorHook alloc;
      alloc.failFrom(n);
      r = exec("select", response);
    }
    if (conn->closed) {   // the input chunk itself was lost: nothing can be followed
      EXPECT_EQ(db.errorCode, 1000);
      continue;
    }
    if (db.errorCode == 0) {   // the response needed fewer allocations: the sweep is through
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->rowCount, 300);
      break;
    }
    // The chunks could be read but the result found no room. That has its own code, apart from
    // 1000 for a lost connection.
    EXPECT_EQ(db.errorCode, 1006);
    // A partial result may be returned, but it has to be marked as failed so that its rows are not
    // taken for the complete answer.
    if (r != nullptr) {
      EXPECT_EQ(r->status, plugin::statusFatalError);
    }
    EXPECT_EQ(unread(conn, sock), "") << "rows that found no room are read and dropped";
    // A second query on the same connection gets its own tag, which shows that no row of the
    // failed one was left in the stream.
    PGresult* next = exec("update", complete("UPDATE 1") + ready());
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->commandStatus, "UPDATE 1");
  }
}

}  // namespace
