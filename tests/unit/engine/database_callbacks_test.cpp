// Engine callbacks against a scripted server: the queries they send, the
// cursors they make, error reporting, closing, and a database without a
// connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/backend_conn.h"
#include "backend/backend_hooks.h"
#include "engine/catalog_queries.h"
#include "engine/engine_callbacks.h"
#include "types/type_codes.h"
#include "binding/host_routines.h"
#include "tests/support/fake_host.h"
#include "tests/unit/engine/scripted_server.h"

using namespace plugin;
using enginetest::ScriptedServer;
using fakehost::CursorObject;
using fakehost::FakeHost;

namespace {

// These are the server's own type OIDs, as they stand in pg_type; the scripted column descriptions
// carry them, while cursors report the plugin's codes instead.
constexpr int32_t oidInt4 = 23, oidText = 25, oidName = 19;

// Both helpers cast without a check, so the object must come from the fake host and be non-null;
// the tests assert that before they call them.
DBCursor* cursorOf(HostObject object) { return static_cast<CursorObject*>(object)->cursor; }
CursorDefinition* kindOf(HostObject object) { return static_cast<CursorObject*>(object)->kind; }

// Each test gets a fresh fake host with a scripted server on top of it. The members are
// initialised in the order they are declared: server is built from host and db is taken from
// server, so moving either one up would read an object that does not exist yet.
class EngineCallbacks : public ::testing::Test {
 protected:
  FakeHost host;
  ScriptedServer server{host};
  DBDatabase* db = server.db;
  HostString* text(const std::string& s) { return host.makeString(s); }
};

TEST_F(EngineCallbacks, SelectMakesAResultCursorWithTheTableName) {
  // The answer is scripted before the call because engineSelect sends the query and takes in the
  // result before it returns.
  server.respondRows({{"id", oidInt4}, {"name", oidText}}, {{"1", "ann"}, {"2", std::nullopt}});
  HostObject object = engineSelect(db, text("SELECT * FROM Customers WHERE id = 1"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(server.queries, std::vector<std::string>{"SELECT * FROM Customers WHERE id = 1"});
  EXPECT_EQ(kindOf(object), &resultCursorDefinition);
  DBCursor* cursor = cursorOf(object);
  // A new cursor stands before its first row, so row 0 is reached only after a step forward.
  EXPECT_EQ(cursor->currentRow, -1);
  EXPECT_EQ(cursor->database, db);
  ASSERT_NE(cursor->tableName, nullptr);
  // The name is taken from the statement's text with its case kept: the server would fold an
  // unquoted Customers to customers.
  EXPECT_STREQ(cursor->tableName, "Customers");
  EXPECT_EQ(cursorRowCount(cursor), 2);
  // The column arrives with OID 23 and is reported as the plugin's integer code.
  EXPECT_EQ(cursorColumnType(cursor, 0), fieldTypeInteger);
  EXPECT_EQ(engineErrorCode(db), 0);
  EXPECT_EQ(engineErrorText(db), nullptr);
  cursorClose(cursor);
}

TEST_F(EngineCallbacks, SelectWithoutFromHasNoTableNameAndCommandsStillGiveACursor) {
  server.respondRows({{"?column?", oidInt4}}, {{"1"}});
  HostObject object = engineSelect(db, text("select 1"));
  ASSERT_NE(object, nullptr);
  // With no FROM there is no table name at all: the pointer is null, not an empty string.
  EXPECT_EQ(cursorOf(object)->tableName, nullptr);
  cursorClose(cursorOf(object));
  // A statement without rows given to select: a cursor over the command result.
  server.respondCommand("CREATE");
  object = engineSelect(db, text("create table t (a int)"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(cursorColumnCount(cursorOf(object)), 0);
  EXPECT_FALSE(cursorNextRow(cursorOf(object)));
  cursorClose(cursorOf(object));
}

TEST_F(EngineCallbacks, SchemaCursorsSendTheirCatalogQueries) {
  server.respondRows({{"relname", oidName}}, {{"people"}, {"items"}});
  HostObject tables = engineTableList(db);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(kindOf(tables), &resultCursorDefinition);
  EXPECT_EQ(cursorOf(tables)->tableName, nullptr);
  EXPECT_EQ(cursorRowCount(cursorOf(tables)), 2);

  // The table cursor is still open while the next two queries run, so several results have to live
  // side by side on one connection.
  server.respondRows({{"relname", oidName}}, {{"people_pkey"}});
  HostObject indexes = engineIndexList(db, text("peo'ple"));
  ASSERT_NE(indexes, nullptr);
  EXPECT_EQ(kindOf(indexes), &resultCursorDefinition);

  server.respondRows({{"attname", oidName}, {"atttypid", 26}, {"bool", 16}, {"attnotnull", 16},
                      {"attlen", 21}, {"atttypmod", oidInt4}},
                     {{"id", "23", "f", "t", "4", "-1"}});
  // The capital P shows the two name rules apart. Peo'ple is no plain SQL name because of its
  // quote, so the schema query lowers it to peo'ple and passes it through quote_ident; the index
  // query puts its name in the literal directly.
  HostObject schema = engineFieldSchema(db, text("Peo'ple"));
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(kindOf(schema), &schemaCursorDefinition);
  // The query returns six columns, but the schema cursor shows the host five.
  EXPECT_EQ(schemaColumnCount(cursorOf(schema)), 5);

  // One query for each callback: a further lookup by any of them would shift the indexes used
  // below.
  ASSERT_EQ(server.queries.size(), 3u);
  EXPECT_EQ(server.queries[0], std::string(tableListQuery));
  // The quote stays inside one literal, escaped with a backslash.
  EXPECT_EQ(server.queries[1],
            "select a.relname from pg_class a, pg_class b, pg_index i where b.relname = 'peo\\'ple' and "
            "i.indrelid = b.oid and i.indexrelid = a.oid");
  EXPECT_EQ(server.queries[2],
            "select a.attname, a.atttypid, exists (select 1 from pg_index p where p.indrelid = a.attrelid "
            "and p.indisprimary and a.attnum = any (p.indkey)), a.attnotnull, a.attlen, a.atttypmod from "
            "pg_attribute a where a.attrelid = to_regclass(quote_ident('peo\\'ple')) and a.attnum > 0 and "
            "not a.attisdropped order by a.attnum");
  for (HostObject o : {tables, indexes, schema}) cursorClose(cursorOf(o));
}

TEST_F(EngineCallbacks, ServerErrorGivesNoCursorAndCode1004WithTheServerText) {
  server.respond(enginetest::errorMessage("ERROR:  relation \"nope\" does not exist\n"));
  EXPECT_EQ(engineSelect(db, text("select * from nope")), nullptr);
  EXPECT_TRUE(host.cursors.empty());
  EXPECT_EQ(engineErrorCode(db), 1004);
  HostString* message = engineErrorText(db);
  // The server's text is handed on unchanged, its closing line feed included.
  EXPECT_EQ(FakeHost::bytesOf(message), "ERROR:  relation \"nope\" does not exist\n");

  // The next success clears the code; the old text is no longer shown.
  server.respondCommand("INSERT 0 1");
  engineExecute(db, text("insert into t values (1)"));
  EXPECT_EQ(engineErrorCode(db), 0);
  EXPECT_EQ(engineErrorText(db), nullptr);

  // Here a portal message comes before the error; the error still decides the outcome, as it does
  // when it arrives alone.
  server.respond(enginetest::portal() + enginetest::errorMessage("ERROR:  syntax error\n"));
  engineExecute(db, text("insert into"));
  EXPECT_EQ(engineErrorCode(db), 1004);
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(db)), "ERROR:  syntax error\n");
}

// Fails the backend allocation numbered failAt (from 1); counts them all.
int allocations = 0;
// Zero means that nothing fails: the count is raised before it is compared, so the first
// allocation is already number 1.
int failAt = 0;
void* countingAlloc(size_t size) {
  return ++allocations == failAt ? nullptr : std::malloc(size);
}

// A cursor that cannot be allocated is a failure with a code and a text; it
// was code 0 with no cursor, which a host program could not tell from success.
TEST_F(EngineCallbacks, ACursorThatCannotBeAllocatedGivesCode1006) {
  // The hook is global, so the old one is kept and put back before the final checks; left in
  // place, it would go on counting in later tests.
  void* (*saved)(size_t) = backendAlloc;
  backendAlloc = countingAlloc;
  allocations = 0;
  failAt = 0;
  server.respondRows({{"id", oidInt4}}, {{"1"}});
  HostObject made = engineSelect(db, text("select id from t"));
  ASSERT_NE(made, nullptr);
  cursorClose(cursorOf(made));
  // The first select is a dry run that counts. If it took 7 allocations, failAt becomes 7 and the
  // second run loses just its last one, after the result itself has been read. This holds only
  // while both runs use the same query and the same answer.
  const int perSelect = allocations;   // the cursor's is the last

  allocations = 0;
  failAt = perSelect;
  server.respondRows({{"id", oidInt4}}, {{"1"}});
  EXPECT_EQ(engineSelect(db, text("select id from t")), nullptr);
  backendAlloc = saved;
  // The host's list still holds the first cursor although it was closed above, so a size of 1
  // means that the second select added none.
  EXPECT_EQ(host.cursors.size(), 1u);   // only the first
  EXPECT_EQ(engineErrorCode(db), 1006);
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(db)),
            "exec - out of memory: no cursor could be made for the result\n");
}

TEST_F(EngineCallbacks, BrokenConnectionIsReportedAndNothingIsMade) {
  server.socket->onWrite = nullptr;   // the server goes away without answering
  EXPECT_EQ(engineTableList(db), nullptr);
  // Code 1000 also stands for a database that was never connected; only the text tells the two
  // apart.
  EXPECT_EQ(engineErrorCode(db), 1000);
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(db)), "exec - backend closed abnormally\n");
}

TEST_F(EngineCallbacks, CloseClosesTheSocketOnceAndKeepsAHostOwnedRecord) {
  engineClose(db);
  EXPECT_TRUE(server.socket->closed);
  EXPECT_EQ(server.socket->unlocks, 1);
  EXPECT_EQ(db->conn, nullptr);
  // The record can still be read after the close because the host owns it. The second close finds
  // no connection left and must not unlock the socket again.
  EXPECT_EQ(db->closed, 1);
  engineClose(db);
  EXPECT_EQ(server.socket->unlocks, 1);
}

// Every callback on a database without a connection: no server call, no
// cursor, the not-connected code and a text the host can show.
void expectRefusedEverywhere(FakeHost& host, DBDatabase* db) {
  // The host's call list may already hold the traffic of a login, so only entries added from here
  // on are checked.
  size_t callsBefore = host.calls.size();
  HostString* sql = host.makeString("select * from t");
  EXPECT_EQ(engineSelect(db, sql), nullptr);
  EXPECT_EQ(engineTableList(db), nullptr);
  EXPECT_EQ(engineIndexList(db, sql), nullptr);
  EXPECT_EQ(engineFieldSchema(db, sql), nullptr);
  // engineExecute returns nothing, so a refusal shows only in the error code and text read below.
  engineExecute(db, sql);
  EXPECT_TRUE(host.cursors.empty());
  for (size_t i = callsBefore; i < host.calls.size(); ++i) {
    EXPECT_NE(host.calls[i], "SocketWrite");
    EXPECT_NE(host.calls[i], "pluginSocketReadAll");
  }
  EXPECT_EQ(engineErrorCode(db), 1000);
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(db)), "exec - the database is not connected\n");
}

TEST_F(EngineCallbacks, ClosedDatabaseRefusesRequests) {
  engineClose(db);
  // Counted after the close, so that anything the close itself writes is not taken for a refused
  // request's traffic.
  size_t writes = server.socket->writes.size();
  expectRefusedEverywhere(host, db);
  EXPECT_EQ(server.socket->writes.size(), writes);
}

TEST(EngineWithoutConnection, NeverConnectedObjectRefusesRequestsAndClosesQuietly) {
  FakeHost host;
  DBDatabase db{};
  // The record is on the stack: without this flag engineClose would pass it to free.
  db.hostOwned = 1;
  db.port = 5432;
  expectRefusedEverywhere(host, &db);
  engineClose(&db);
  EXPECT_EQ(db.closed, 1);
}

TEST(EngineWithoutConnection, CloseFreesARecordThePluginOwns) {
  FakeHost host;
  auto* socket = static_cast<fakehost::FakeSocket*>(PluginNewInstance("socket"));
  // The zeroed record has hostOwned at 0, which makes engineClose free it. The record, the
  // connection and its input are separate heap blocks from calloc and malloc, to match that free.
  // Afterwards db must not be touched; the socket can still be read.
  auto* db = static_cast<DBDatabase*>(std::calloc(1, sizeof(DBDatabase)));
  db->conn = static_cast<BackendConn*>(std::calloc(1, sizeof(BackendConn)));
  db->conn->socket = socket;
  db->conn->inChunk = static_cast<char*>(std::malloc(16));
  engineClose(db);   // frees the record, the connection and its input (checked by ASan)
  EXPECT_TRUE(socket->closed);
  EXPECT_EQ(socket->unlocks, 1);
}

TEST(EngineErrorText, NoneWhileTheCodeIsZeroWhateverTheBuffersHold) {
  FakeHost host;
  DBDatabase db{};
  db.hostOwned = 1;
  std::strcpy(db.message, "old failure");
  // The code decides, not the buffer: with code 0 the leftover message stays hidden, and setting
  // the code to 1 brings the same bytes out.
  EXPECT_EQ(engineErrorText(&db), nullptr);
  db.errorCode = 1;   // a failed Connect: the database's own message
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(&db)), "old failure");
}

TEST(EngineTypeList, ElevenCodesTheirNamesAndTheArraySize) {
  const int32_t* codes = nullptr;
  const char* names = nullptr;
  int32_t size = 0;
  engineTypeList(&codes, &names, &size);
  ASSERT_NE(codes, nullptr);
  // Codes and names pair up by position: 4 is char, 5 varchar, 2 smallint, and so on to 10 for
  // timestamp. Reordering one list alone would mislabel types.
  EXPECT_EQ(std::vector<int32_t>(codes, codes + 11),
            (std::vector<int32_t>{4, 5, 2, 3, 6, 7, 12, 11, 8, 9, 10}));
  EXPECT_STREQ(names, "char,varchar,smallint,integer,float4,float8,boolean,money,date,time,timestamp");
  // The size is in bytes, not entries: 11 codes of 4 bytes each make 44.
  EXPECT_EQ(size, 44);
}

}  // namespace
