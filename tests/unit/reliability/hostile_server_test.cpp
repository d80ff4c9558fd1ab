// A hostile server behind the fake host, met through the engine's callbacks:
// huge and negative length words, 32767 fields, the largest and a too-large
// null-values bitmap, names, tags and texts of 100 kB, a value the process
// cannot allocate, and a response (and a login exchange) cut at every byte.
// Nothing crashes or reads outside a block (the sanitizer and valgrind runs
// check that); a result cut short keeps its first rows and says so with an
// error code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/backend_conn.h"
#include "backend/startup.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"
#include "tests/unit/reliability/reliability_support.h"

namespace {

using namespace reliability;
using fakehost::FakeHost;

const std::vector<Column> twoColumns = {{"id", 23, 4}, {"name", 25, -1}};
const std::string portal = msg('P', cstr("blank"));

std::vector<Column> manyColumns(int n) {
  return std::vector<Column>(static_cast<size_t>(n), Column{"f", 25, -1});
}

// Runs engineExecute and answers the error code it left.
int32_t execute(FakeHost& host, plugin::DBDatabase* db, const std::string& sql) {
  plugin::HostString* text = host.makeString(sql);
  plugin::engineExecute(db, text);
  plugin::ZOLTUnlockString(text);
  return plugin::engineErrorCode(db);
}

class HostileServer : public ::testing::Test {
 protected:
  // The next request after a hostile answer still reads its own response.
  void expectInStep() {
    server.respond(commandResponse("UPDATE 1"));
    EXPECT_EQ(execute(host, server.db, "update t set a = 1"), 0) << errorText(server.db);
    EXPECT_EQ(server.queries.back(), "update t set a = 1");
  }
  FakeHost host;
  ScriptedDatabase server{host};
};

struct CutShortCase {
  const char* name;
  std::string response;
  size_t rowsKept;
  int32_t errorCode;
  std::string message;
};

TEST_F(HostileServer, ResultsCutShortKeepTheirFirstRowsAndSaySo) {
  const std::string head = portal + description(twoColumns) + textRow({"1", "kept"});
  const CutShortCase cases[] = {
      {"length word of 2^31 - 1", head + "D\xC0" + be32(4 + 1) + "2" + be32(0x7FFFFFFF) + "abc", 1,
       1003, "makePGresult() -- a row in the row data stream is longer than 1 GiB\n"},
      {"length word just above 2^30", head + "D\x40" + be32((1 << 30) + 5) + "x", 1, 1003,
       "makePGresult() -- a row in the row data stream is longer than 1 GiB\n"},
      // The row the connection broke in keeps the byte that came; the code says it broke.
      {"length word at 2^30, the bytes never come", head + "D\x40" + be32((1 << 30) + 4) + "x", 2,
       1000, "FATAL:  unrecognized data from the backend.  It probably dumped core.\n"},
      {"a second row description", head + description(twoColumns) + textRow({"2", "x"}), 1, 1003,
       "makePGresult() -- is not equipped to handle multiple row groups.\n"},
      {"an unknown type byte among the rows", head + "Zjunk", 1, 1003,
       "FATAL:  unrecognized data from the backend.  It probably dumped core.\n"},
      {"the server's error among the rows", head + msg('E', cstr("ERROR:  division by zero")) +
                                                emptyAnswer,
       1, 1004, "ERROR:  division by zero"},
  };
  for (const CutShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost caseHost;
    ScriptedDatabase caseServer(caseHost);
    caseServer.respond(c.response);
    Outcome got = selectAll(caseHost, caseServer.db, "select * from t");
    ASSERT_TRUE(got.cursor);
    ASSERT_EQ(got.rows.size(), c.rowsKept);
    EXPECT_EQ(got.rows[0], (std::vector<Value>{"1", "kept"}));
    EXPECT_EQ(got.errorCode, c.errorCode);
    EXPECT_EQ(got.errorText, c.message);
  }
}

TEST_F(HostileServer, NegativeLengthWordsGiveEmptyValues) {
  // Text rows count the length word itself; binary rows do not. Anything
  // below the word's own size is an empty value, nothing is read for it.
  server.respond(portal + description(twoColumns) + "D\xC0" + be32(-1) + be32(2) +
                 "B\xC0" + be32(-7) + be32(0) + msg('C', cstr("SELECT")));
  Outcome got = selectAll(host, server.db, "select * from t");
  ASSERT_TRUE(got.cursor);
  EXPECT_EQ(got.rows, (Rows{{"", ""}, {"", ""}}));
  EXPECT_EQ(got.errorCode, 0);
  expectInStep();
}

TEST_F(HostileServer, FieldCountsAndBitmapsAtAndBeyondTheLimit) {
  // 32767 fields need a bitmap of 4096 bytes: refused at the first row.
  server.respond(portal + description(manyColumns(32767)) + "D" + std::string(4096, '\xFF'));
  Outcome widest = selectAll(host, server.db, "select * from t");
  ASSERT_TRUE(widest.cursor);
  EXPECT_EQ(widest.names.size(), 32767u);
  EXPECT_EQ(widest.names.back(), "f");
  EXPECT_TRUE(widest.rows.empty());
  EXPECT_EQ(widest.errorCode, 1003);
  EXPECT_EQ(widest.errorText, "Error reading null-values bitmap from row data stream\n");

  // 4088 fields: a bitmap of 511 bytes, the largest read.
  FakeHost host2;
  ScriptedDatabase server2(host2);
  std::vector<Value> values(4088, Value("v"));
  values[4087] = std::nullopt;
  server2.respond(portal + description(manyColumns(4088)) + textRow(values) + msg('C', cstr("SELECT")));
  Outcome largest = selectAll(host2, server2.db, "select * from t");
  ASSERT_TRUE(largest.cursor);
  ASSERT_EQ(largest.rows.size(), 1u);
  EXPECT_EQ(largest.rows[0], values);
  EXPECT_EQ(largest.errorCode, 0);

  // 4089 fields: 512 bytes, one too many.
  FakeHost host3;
  ScriptedDatabase server3(host3);
  server3.respond(portal + description(manyColumns(4089)) + textRow(std::vector<Value>(4089, Value("v"))) +
                  msg('C', cstr("SELECT")));
  Outcome tooWide = selectAll(host3, server3.db, "select * from t");
  ASSERT_TRUE(tooWide.cursor);
  EXPECT_TRUE(tooWide.rows.empty());
  EXPECT_EQ(tooWide.errorCode, 1003);
}

TEST_F(HostileServer, NegativeFieldCountIsARefusedDescription) {
  server.respond(portal + msg('T', be16(-3)) + textRow({"1"}) + msg('C', cstr("SELECT")));
  Outcome got = selectAll(host, server.db, "select * from t");
  ASSERT_TRUE(got.cursor);
  EXPECT_TRUE(got.names.empty());
  EXPECT_TRUE(got.rows.empty());
  EXPECT_EQ(got.errorCode, 1003);
}

TEST_F(HostileServer, NamesTagsAndTextsOf100kBAreCutAndReadWhole) {
  const std::string huge(100 * 1000, 'n');
  // A field name: cut to 8192 bytes, the rest read and dropped, the next field intact.
  server.respond(portal + description({{huge, 25, -1}, {"second", 23, 4}}) + textRow({"a", "2"}) +
                 msg('C', cstr(huge)));
  Outcome got = selectAll(host, server.db, "select * from t");
  ASSERT_TRUE(got.cursor);
  ASSERT_EQ(got.names.size(), 2u);
  EXPECT_EQ(got.names[0], std::string(8192, 'n'));
  EXPECT_EQ(got.names[1], "second");
  EXPECT_EQ(got.rows, (Rows{{"a", "2"}}));
  EXPECT_EQ(got.errorCode, 0);
  expectInStep();

  // A completion tag of a command, a notice and an error: cut, read whole, in step.
  server.respond(portal + msg('N', cstr(huge)) + msg('C', cstr(huge)));
  EXPECT_EQ(execute(host, server.db, "delete from t"), 1005);
  EXPECT_EQ(errorText(server.db), std::string(4095, 'n'));
  expectInStep();
  server.respond(msg('E', cstr(huge)));
  EXPECT_EQ(execute(host, server.db, "delete from t"), 1004);
  EXPECT_EQ(errorText(server.db).size(), 4095u);
  expectInStep();
}

TEST_F(HostileServer, ValueTheProcessCannotAllocateEndsItsResultCleanly) {
  AllocationFaults faults;
  faults.failAbove(64 * 1024);
  server.chunkSize = 16 * 1024;   // the input itself comes in pieces that fit
  const std::string big(100 * 1000, 'b');
  server.respond(portal + description(twoColumns) + textRow({"1", "small"}) + textRow({"2", big}) +
                 textRow({"3", "after"}) + msg('C', cstr("SELECT")));
  Outcome got = selectAll(host, server.db, "select * from t");
  ASSERT_TRUE(got.cursor);
  EXPECT_EQ(got.rows, (Rows{{"1", "small"}})) << "rows after the lost one are dropped too";
  EXPECT_EQ(got.errorCode, 1006);
  EXPECT_NE(got.errorText.find("out of memory"), std::string::npos) << got.errorText;
  expectInStep();
}

TEST_F(HostileServer, ResponseCutAtEveryByte) {
  const std::vector<Column> columns = {{"id", 23, 4}, {"name", 25, -1}, {"b", 17, -1}};
  const std::string whole = portal + description(columns) + textRow({"1", "one", "x\\000y"}) +
                            msg('N', cstr("NOTICE:  between")) + textRow({"2", std::nullopt, "z"}) +
                            "B\xE0" + be32(1) + "3" + be32(3) + "bin" + be32(0) +
                            msg('C', cstr("SELECT"));
  const Rows all = {{"1", "one", std::string("x\0y", 3)}, {"2", std::nullopt, "z"}, {"3", "bin", ""}};
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    FakeHost caseHost;
    ScriptedDatabase caseServer(caseHost);
    caseServer.answering = false;
    caseServer.queueRaw(whole.substr(0, cut));
    Outcome got = selectAll(caseHost, caseServer.db, "select * from t");
    if (got.errorCode == 0) {
      // Only a cut inside the final completion tag leaves nothing missing.
      ASSERT_TRUE(got.cursor);
      EXPECT_EQ(got.rows, all) << "rows lost without an error";
      continue;
    }
    EXPECT_NE(got.errorText, "");
    if (!got.cursor) continue;
    ASSERT_LE(got.rows.size(), all.size());
    // Rows before the cut arrive whole; the row the cut went through may lose its tail.
    for (size_t r = 0; r + 1 < got.rows.size(); ++r) EXPECT_EQ(got.rows[r], all[r]);
  }
}

}  // namespace

namespace {

using namespace reliability;

// The startup exchange cut at every byte: Connect answers false with one of
// its texts, each socket is closed and given back once, no host string is kept.
TEST(HostileServerAtLogin, ExchangeCutAtEveryByte) {
  const std::string whole = "R" + be32(4) + "ab" + "R" + be32(3) + "R" + be32(0);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    fakehost::FakeHost host;
    plugin::DBDatabase db{};
    db.port = 5432;
    int instance = 0;
    host.constructed[&instance] = &db;
    host.dbPassword = "secret";
    host.nextSocket.queue(whole.substr(0, cut));
    EXPECT_FALSE(plugin::Connect(&instance));
    EXPECT_EQ(db.conn, nullptr);
    EXPECT_EQ(db.errorCode, 1);
    const std::string message = db.message;
    EXPECT_TRUE(message == "Error getting authentication request" ||
                message == "Error getting authentication request type" ||
                message == "Error getting password salt")
        << message;
    // Silence before any request is what a server that speaks only 3.0 may
    // answer: that one cut gets a second socket for the 3.0 startup.
    ASSERT_EQ(host.sockets.size(), cut == 0 ? 2u : 1u);
    for (fakehost::FakeSocket* s : host.sockets) {
      EXPECT_TRUE(s->closed);
      EXPECT_EQ(s->unlocks, 1);
    }
    EXPECT_EQ(host.liveStrings(), 0);
  }
}

}  // namespace
