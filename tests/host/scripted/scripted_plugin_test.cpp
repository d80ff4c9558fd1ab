// The plugin loaded by the runtime, talking to a scripted protocol-1.0 peer:
// connecting, typed rows, errors, statements the engine writes, schema
// browsing, broken and silent connections, and stored data sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "plugin_fixture.h"
#include "scripted_peer.h"
#include "tests/support/posix_win32.h"

namespace pghost {
namespace {

using testing::completion;
using testing::errorMessage;
using testing::ColumnDescription;
using testing::noticeMessage;
using testing::PeerOptions;
using testing::portal;
using testing::rowDescription;
using testing::ScriptedPeer;
using testing::Step;
using testing::textRow;

// The plain suite; the data source tests below derive from it to add a folder of their own.
class ScriptedPlugin : public testing::PluginAgainstPeer {};

TEST_F(ScriptedPlugin, ConnectsWithTrustThroughTheObject) {
  // An empty script is enough, because connecting sends no query.
  ScriptedPeer peer({});
  {
    // The handle lives in an inner scope so that it is gone before the join, which waits for the
    // client to hang up; no close() is called here on purpose, as the end of input has to come
    // from the handle alone.
    Database db = connected(peer);
    EXPECT_EQ(db.errorCode(), 0);
    EXPECT_EQ(db.errorMessage(), "");
  }  // the last handle closes the connection
  peer.join();
  EXPECT_EQ(peer.database, "shop");
  EXPECT_EQ(peer.user, "ann");
  EXPECT_EQ(peer.password, "") << "trust asks for no password";
  EXPECT_TRUE(peer.sawEndOfInput);
}

TEST_F(ScriptedPlugin, OpensWithACleartextPassword) {
  PeerOptions options;
  // Setting a password makes the peer ask for one; it accepts whatever comes, so the check is on
  // what it recorded.
  options.password = "s3cret";
  ScriptedPeer peer({}, options);
  std::string error;
  Database db = runtime->openPostgreSQLDatabase("127.0.0.1", peer.port(), "sales", "bob", "s3cret",
                                                &error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db.port(), std::nullopt) << "a database the plugin made is no class instance";
  EXPECT_EQ(db.databaseName(), "sales");
  db.close();
  peer.join();
  EXPECT_EQ(peer.password, "s3cret");
  EXPECT_EQ(peer.user, "bob");
}

TEST_F(ScriptedPlugin, RefusedLoginLeavesTheServersTextWithoutThePassword) {
  PeerOptions options;
  options.password = "wrong-one";
  // The peer sends this after it has read the password, so the refusal comes at the last step of
  // the login. The expected message is this text and nothing more, which also shows that the
  // password was not added to it.
  options.authError = "FATAL: password authentication failed for user \"ann\"";
  ScriptedPeer peer({}, options);
  // Set up by hand because connected() expects the login to succeed.
  Database db = runtime->newPostgreSQLDatabase();
  db.setHost("127.0.0.1");
  db.setPort(peer.port());
  db.setUserName("ann");
  db.setPassword("wrong-one");
  EXPECT_FALSE(db.connect());
  EXPECT_EQ(db.errorCode(), 1);
  EXPECT_EQ(db.errorMessage(), options.authError);
  peer.join();
}

TEST_F(ScriptedPlugin, SelectRowsDecodeToTypedValues) {
  const std::vector<ColumnDescription> fields = {
      {"id", 23, 4},   {"small", 21, 2}, {"ok", 16, 1},    {"d", 1082, 4},    {"t", 1083, 8},
      {"ts", 1184, 8}, {"name", 25, -1}, {"b", 17, -1},    {"price", 1700, -1}};
  // The first row fills each column; the second mixes NULLs with the largest smallint, false and
  // an empty text. Its non-NULL columns are 1, 2 and 6, so its bitmap is 0x62 and then 0x00 for
  // the ninth column. The bytea is sent as the six characters a\000b.
  std::string reply = portal() + rowDescription(fields) +
                      textRow({"7", "-12", "t", "2004-05-12", "16:26:16", "2004-05-12 16:26:16+02",
                               "O'Brien", std::string("a\\000b"), "12.50"}) +
                      textRow({std::nullopt, "32767", "f", std::nullopt, std::nullopt, std::nullopt,
                               "", std::nullopt, std::nullopt}) +
                      completion("SELECT");
  ScriptedPeer peer({{"select * from things", reply}});
  Database db = connected(peer);
  std::unique_ptr<RecordSet> rs = db.select("select * from things");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  EXPECT_EQ(db.errorCode(), 0);
  ASSERT_EQ(rs->columnCount(), 9);
  EXPECT_EQ(rs->rowCount(), 2);
  // The expected codes stand in column order: the int4 gives 3, the int2 gives 2, the boolean 12,
  // and so on to the numeric's 13. They are the plugin's codes, not the type numbers the server
  // sent.
  const int32_t types[] = {3, 2, 12, 8, 9, 10, 5, 14, 13};
  for (int32_t c = 0; c < 9; ++c) {
    EXPECT_EQ(rs->columnName(c), fields[static_cast<size_t>(c)].name);
    EXPECT_EQ(rs->columnType(c), types[c]);
  }
  // Column 9 is one past the last, and asking for it is answered with -1.
  EXPECT_EQ(rs->columnType(9), -1);
  EXPECT_TRUE(rs->value(0).isNull()) << "before the first row";
  EXPECT_EQ(rs->rawValue(0), std::nullopt);

  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(0).integer(), 7);
  EXPECT_EQ(rs->value(1).smallint(), int16_t{-12});
  EXPECT_EQ(rs->value(2).boolean(), true);
  EXPECT_EQ(rs->value(3).date(), (Date{2004, 5, 12}));
  EXPECT_EQ(rs->value(4).time(), (Time{16, 26, 16}));
  // The +02 is dropped, not applied: the hour stays 16.
  EXPECT_EQ(rs->value(5).timestamp(), (Timestamp{{2004, 5, 12}, {16, 26, 16}}));
  EXPECT_EQ(rs->value(6).kind(), Value::Kind::Text);
  EXPECT_EQ(rs->value(6).bytes(), "O'Brien");
  // The length is given because a plain literal would end at the zero byte.
  EXPECT_EQ(rs->value(7).bytes(), std::string("a\0b", 3)) << "bytea text keeps its zero byte";
  // The value's own code is 5, the same as the text column's, although columnType gives 14 for
  // this column.
  EXPECT_EQ(rs->value(7).typeCode(), 5);
  EXPECT_EQ(rs->value(8).toString(), "12.50");
  // Unconverted: the server's text, the zone the timestamp record leaves out included.
  EXPECT_EQ(rs->rawValue(0), std::optional<std::string_view>("7"));
  EXPECT_EQ(rs->rawValue(5), std::optional<std::string_view>("2004-05-12 16:26:16+02"));
  // The raw bytea is unescaped as well: three bytes, not the six characters that were sent.
  EXPECT_EQ(rs->rawValue(7), std::optional<std::string_view>(std::string_view("a\0b", 3)));

  ASSERT_TRUE(rs->next());
  EXPECT_TRUE(rs->value(0).isNull());
  EXPECT_EQ(rs->value(1).smallint(), int16_t{32767});
  EXPECT_EQ(rs->value(2).boolean(), false);
  EXPECT_TRUE(rs->value(3).isNull());
  // An empty text keeps its Text kind; the NULL in column 0 of the same row has none of its own
  // and reads as null. Code that tests for emptiness alone would mix the two up.
  EXPECT_EQ(rs->value(6).kind(), Value::Kind::Text);
  EXPECT_EQ(rs->value(6).bytes(), "");
  EXPECT_EQ(rs->rawValue(0), std::nullopt) << "NULL has no text";
  EXPECT_EQ(rs->rawValue(6), std::optional<std::string_view>("")) << "an empty text is a value";
  EXPECT_EQ(rs->rawValue(99), std::nullopt);
  EXPECT_FALSE(rs->next());
  EXPECT_EQ(rs->value(1).smallint(), int16_t{32767}) << "the last row stays current";
  EXPECT_TRUE(rs->value(99).isNull());
  rs.reset();
  db.close();
  peer.join();
  // The streamed part is evaluated only when the expectation fails, so the [0] is reached only
  // when there is an entry.
  EXPECT_TRUE(peer.mismatches.empty()) << peer.mismatches[0];
}

TEST_F(ScriptedPlugin, ServerErrorGivesCodeAndMessage) {
  // The two spaces and the final newline are part of the server's text, and the test wants them
  // back unchanged.
  const std::string text = "ERROR:  relation \"nope\" does not exist\n";
  ScriptedPeer peer({{"select * from nope", errorMessage(text)}});
  Database db = connected(peer);
  EXPECT_EQ(db.select("select * from nope"), nullptr);
  EXPECT_EQ(db.errorCode(), 1004);
  EXPECT_EQ(db.errorMessage(), text);
  db.close();
  peer.join();
}

TEST_F(ScriptedPlugin, NoticeBeforeACommandIsReported) {
  const std::string notice = "NOTICE:  table \"t\" does not exist, skipping\n";
  ScriptedPeer peer({{"drop table if exists t", noticeMessage(notice) + portal() + completion("DROP")}});
  Database db = connected(peer);
  // The statement did what was asked: execute succeeds, the notice is there to read.
  EXPECT_TRUE(db.execute("drop table if exists t"));
  // The code is 1005 although execute returned true, so a nonzero code alone does not mean
  // failure; isNotice() tells the two apart.
  EXPECT_EQ(db.errorCode(), 1005);
  EXPECT_TRUE(db.error().isNotice());
  EXPECT_EQ(db.errorMessage(), notice);
  db.close();
  peer.join();
  // One command costs one empty query, whose 'I' answer marks the end of the response.
  EXPECT_EQ(peer.emptyQueries, 1);
}

TEST_F(ScriptedPlugin, ExecuteAndInsertRecordWithoutSQL) {
  // The second step expects an empty string, which the peer takes as any query; the text the
  // plugin wrote is compared after the join instead.
  ScriptedPeer peer({{"create table people (id int4, name text)", portal() + completion("CREATE")},
                     {"", portal() + completion("INSERT 0 1")}});
  // In the backslash form the quote is written \' inside a plain literal, without the E in front
  // that the standard form has.
  Database db = connected(peer, StringLiterals::backslash);
  EXPECT_TRUE(db.execute("create table people (id int4, name text)")) << db.errorMessage();
  // The field's type decides the literal: the integer goes in bare as 12, the text goes in quotes,
  // though both are handed over as strings.
  EXPECT_TRUE(db.insertRecord("people", {{"id", std::string("12"), fieldTypeInteger},
                                         {"name", std::string("it's"), fieldTypeText}}))
      << db.errorMessage();
  db.close();
  peer.join();
  ASSERT_EQ(peer.queries.size(), 2u);
  EXPECT_EQ(peer.queries[1], "insert into people (id,name) values (12,'it\\'s')");
  EXPECT_EQ(peer.emptyQueries, 2);
}

// The plugin's own literals under each meaning: the backslash form above is
// read through the gateway's rewrite; under standard they are E'...', so no
// server setting changes them. A portal naming a meaning (the gateway's word
// that the session moved it) switches the next statement's form.
TEST_F(ScriptedPlugin, OwnLiteralsFollowTheConnectionsMeaning) {
  // The same insert is sent three times, with a change of meaning between them. The replies to the
  // set and reset statements end in a portal whose name carries the new meaning; the peer runs no
  // SQL, so this is the only sign of it in the reply.
  ScriptedPeer peer({{"", portal() + completion("INSERT 0 1")},
                     {"set standard_conforming_strings = off",
                      portal() + completion("SET") + portal("string_literals=backslash")},
                     {"", portal() + completion("INSERT 0 1")},
                     {"reset standard_conforming_strings",
                      portal() + completion("RESET") + portal("string_literals=standard")},
                     {"", portal() + completion("INSERT 0 1")}});
  Database db = connected(peer);
  EXPECT_EQ(db.stringLiterals(), std::optional<StringLiterals>(StringLiterals::standard));
  // The value holds both a quote and a backslash, so each form shows how it escapes the two.
  const std::vector<Field> fields = {{"name", std::string("it's \\ x"), fieldTypeText}};
  EXPECT_TRUE(db.insertRecord("people", fields)) << db.errorMessage();
  EXPECT_TRUE(db.execute("set standard_conforming_strings = off")) << db.errorMessage();
  // The new meaning is in place as soon as execute returns, before the next statement is written.
  EXPECT_EQ(db.stringLiterals(), std::optional<StringLiterals>(StringLiterals::backslash));
  EXPECT_TRUE(db.insertRecord("people", fields)) << db.errorMessage();
  EXPECT_TRUE(db.execute("reset standard_conforming_strings")) << db.errorMessage();
  EXPECT_EQ(db.stringLiterals(), std::optional<StringLiterals>(StringLiterals::standard));
  EXPECT_TRUE(db.insertRecord("people", fields)) << db.errorMessage();
  db.close();
  peer.join();
  ASSERT_EQ(peer.queries.size(), 5u);
  EXPECT_EQ(peer.queries[0], "insert into people (name) values (E'it\\'s \\\\ x')");
  EXPECT_EQ(peer.queries[2], "insert into people (name) values ('it\\'s \\\\ x')");
  EXPECT_EQ(peer.queries[4], peer.queries[0]);
}

TEST_F(ScriptedPlugin, UpdateRowSendsBeginAndOneUpdateInASavepoint) {
  std::string rows = portal() + rowDescription({{"id", 23, 4}, {"name", 25, -1}}) +
                     textRow({"7", "O'Brien"}) + completion("SELECT");
  // The edit is four statements in a fixed order: begin, savepoint, update, release. The update's
  // step accepts any text, since the test checks only its start and one value in it.
  ScriptedPeer peer({{"select id, name from t", rows},
                     {"begin transaction", portal() + completion("BEGIN")},
                     {"savepoint pgplugin_edit_row", portal() + completion("SAVEPOINT")},
                     {"", portal() + completion("UPDATE 1")},
                     {"release savepoint pgplugin_edit_row", portal() + completion("RELEASE")}});
  Database db = connected(peer, StringLiterals::backslash);
  auto rs = db.select("select id, name from t");
  ASSERT_NE(rs, nullptr);
  // The result is not looked at; had anything been sent, it would take the next step and raise the
  // number of recorded queries.
  rs->updateRow({{1, std::string("Smith")}});   // on no row yet: the engine sends nothing
  ASSERT_TRUE(rs->next());
  // Columns are numbered from 0, so 1 is "name".
  EXPECT_TRUE(rs->updateRow({{1, std::string("Smith")}}));
  EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();
  rs.reset();
  db.close();
  peer.join();
  // The five are the select and the four statements of the edit. A commit or rollback sent at
  // close would make six, so the transaction is left for the program to end.
  ASSERT_EQ(peer.queries.size(), 5u) << "nothing is sent while the cursor is on no row";
  EXPECT_EQ(peer.queries[1], "begin transaction");
  EXPECT_EQ(peer.queries[2], "savepoint pgplugin_edit_row");
  // rfind with position 0 tests for a prefix: it gives 0 only if the query starts with this text.
  EXPECT_EQ(peer.queries[3].rfind("UPDATE t SET \"name\" = 'Smith' WHERE ", 0), 0u) << peer.queries[3];
  // The SET part holds only the new name, so the old one can only stand in the WHERE part: the row
  // is found again by the values it was read with.
  EXPECT_NE(peer.queries[3].find("'O\\'Brien'"), std::string::npos) << peer.queries[3];
  EXPECT_EQ(peer.queries[4], "release savepoint pgplugin_edit_row");
}

TEST_F(ScriptedPlugin, SchemaBrowsing) {
  const std::string tableQuery =
      "select relname from pg_class where relkind = 'r' and relname !~ '^pg_' and relname !~ "
      "'^xin[vx][0-9]+'";
  std::string tables = portal() + rowDescription({{"relname", 19, 32}}) + textRow({"customers"}) +
                       textRow({"orders"}) + completion("SELECT");
  // Two columns of the made-up table: an int4 with a fixed length of 4, and a char whose length is
  // -1, so that its size has to come from atttypmod. That number includes four bytes of header, so
  // 12 means char(8).
  std::string schema = portal() +
                       rowDescription({{"attname", 19, 32}, {"atttypid", 26, 4}, {"bool", 16, 1},
                                       {"attnotnull", 16, 1}, {"attlen", 21, 2},
                                       {"atttypmod", 23, 4}}) +
                       textRow({"id", "23", "f", "t", "4", "-1"}) +
                       textRow({"code", "1042", "f", "f", "-1", "12"}) + completion("SELECT");
  // The table query must match letter for letter; the schema query is left open, and one part of
  // it is checked at the end.
  ScriptedPeer peer({{tableQuery, tables}, {"", schema}});
  Database db = connected(peer);
  auto list = db.tableList();
  ASSERT_NE(list, nullptr) << db.errorMessage();
  std::vector<std::string> names;
  while (list->next()) names.push_back(list->value(0).toString());
  EXPECT_EQ(names, (std::vector<std::string>{"customers", "orders"}));
  // A result cursor goes back to a row it has shown; a row outside it is none.
  ASSERT_TRUE(list->moveTo(0));
  EXPECT_EQ(list->value(0).toString(), "customers");
  // The rows are 0 and 1, so 2 is the first number past the end and -1 the first before the start.
  EXPECT_FALSE(list->moveTo(2));
  EXPECT_FALSE(list->moveTo(-1));
  EXPECT_EQ(list->value(0).toString(), "customers") << "a refused move keeps the current row";

  auto fields = db.fieldSchema("Customers");
  ASSERT_NE(fields, nullptr) << db.errorMessage();
  EXPECT_EQ(fields->rowCount(), std::nullopt) << "the schema cursor has no row count";
  EXPECT_EQ(fields->columnType(0), std::nullopt) << "nor column types";
  // The server sent six columns, but the cursor shows five of its own, under its own names.
  ASSERT_EQ(fields->columnCount(), 5);
  EXPECT_EQ(fields->columnName(0), "ColumnName");
  EXPECT_EQ(fields->columnName(4), "Length");
  ASSERT_TRUE(fields->next());
  EXPECT_EQ(fields->value(0).bytes(), "id");
  // The type is the plugin's code, the same 3 that columnType gives for an int4, and not the
  // server's 23.
  EXPECT_EQ(fields->value(1).integer(), 3);
  EXPECT_EQ(fields->value(2).boolean(), false);
  EXPECT_EQ(fields->value(3).boolean(), true);
  EXPECT_EQ(fields->value(4).smallint(), int16_t{4});
  ASSERT_TRUE(fields->next());
  EXPECT_EQ(fields->value(1).integer(), 4);
  EXPECT_EQ(fields->value(4).integer(), 8) << "char(8): the declared length";
  // The cursor is read-only; the count of two queries below shows that this call sent nothing.
  EXPECT_FALSE(fields->updateRow({}));
  EXPECT_FALSE(fields->moveTo(0)) << "the field schema cursor cannot go back";
  list.reset();
  fields.reset();
  db.close();
  peer.join();
  ASSERT_EQ(peer.queries.size(), 2u);
  // The name goes into the query with its capital, as the caller wrote it; looking it up is left
  // to the server.
  EXPECT_NE(peer.queries[1].find("to_regclass(E'Customers')"), std::string::npos) << peer.queries[1];
}

TEST_F(ScriptedPlugin, BrokenConnectionGivesCode1000AndStaysBroken) {
  // The peer sends a portal and closes, so the response breaks off before its rows or completion.
  ScriptedPeer peer({{"select 1", portal(), Step::After::close}});
  Database db = connected(peer);
  EXPECT_EQ(db.select("select 1"), nullptr);
  EXPECT_EQ(db.errorCode(), 1000);
  EXPECT_EQ(db.errorMessage(), "exec - backend closed abnormally\n");
  // No step is scripted for this one: the link is already gone, and the call has to fail by itself
  // with the same code.
  EXPECT_FALSE(db.execute("select 2"));
  EXPECT_EQ(db.errorCode(), 1000);
  db.close();
  peer.join();
}

TEST_F(ScriptedPlugin, SilentServerIsBrokenAfterTheReadTimeout) {
  // The peer leaves the empty query unanswered too and keeps the socket open, so nothing but the
  // client's own timeout can end the wait.
  ScriptedPeer peer({{"select pg_sleep(3600)", "", Step::After::stayQuiet}});
  Database db = connected(peer);
  EXPECT_FALSE(runtime->readTimedOut());
  // Set after the login, so the 200 ms apply to the query and not to connecting.
  runtime->setReadTimeout(std::chrono::milliseconds(200));
  EXPECT_EQ(db.select("select pg_sleep(3600)"), nullptr);
  EXPECT_EQ(db.errorCode(), 1000);
  EXPECT_TRUE(runtime->readTimedOut()) << "the runtime tells why the link broke";
  // The timeout belongs to the runtime, not to one database, so it is put back to 0 before the
  // next connection is made below.
  runtime->setReadTimeout(std::chrono::milliseconds(0));
  db.close();
  peer.join();
  // A new connection starts with a clean slate.
  ScriptedPeer next({});
  Database again = connected(next);
  EXPECT_FALSE(runtime->readTimedOut());
  again.close();
  next.join();
}

TEST_F(ScriptedPlugin, RecordSetsKeepTheirDatabaseAndCloseWithIt) {
  std::string rows = portal() + rowDescription({{"n", 23, 4}}) + textRow({"1"}) + completion("SELECT");
  // The same select is scripted twice because two record sets are opened on one connection.
  ScriptedPeer peer({{"select n from t", rows}, {"select n from t", rows}});
  Database db = connected(peer);
  auto kept = db.select("select n from t");
  ASSERT_NE(kept, nullptr);
  // Assigning an empty Database drops the handle without calling close(). The record set has to
  // keep the connection alive by itself, and database() below gets a working handle back from it.
  db = Database();   // the program's handle is gone; the record set still works
  ASSERT_TRUE(kept->next());
  EXPECT_EQ(kept->value(0).integer(), 1);
  Database again = kept->database();
  ASSERT_TRUE(again);
  auto second = again.select("select n from t");
  ASSERT_NE(second, nullptr);
  again.close();   // closes both record sets first
  EXPECT_TRUE(kept->isClosed());
  EXPECT_TRUE(second->isClosed());
  // A closed record set still answers calls: values read as null and next() gives false, so a
  // program holding one need not check first.
  EXPECT_TRUE(kept->value(0).isNull());
  EXPECT_FALSE(second->next());
  kept.reset();
  second.reset();
  // The last handle is let go before the join, so nothing on the client's side still holds the
  // connection.
  again = Database();
  peer.join();
  EXPECT_TRUE(peer.sawEndOfInput);
}

// Gives each test an empty data source folder, so stored files of one test are not seen by the
// next.
class ScriptedDataSources : public ScriptedPlugin {
 protected:
  void SetUp() override {
    ScriptedPlugin::SetUp();
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the six
    // X's.
    char pattern[] = "/tmp/pghost-ds-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    runtime->setDataSourceFolder(folder);
  }
  // The tests change the host version and the dialog, both settings of the runtime, so they are
  // put back here. Going back to the terminal dialog also drops a callback that refers to a
  // counter local to its test.
  void TearDown() override {
    runtime->setHostVersion(5.5);
    runtime->useTerminalDialog();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
};

TEST_F(ScriptedDataSources, DialogStoresTheDescriptionAndTheOpenerReconnects) {
  PeerOptions options;
  options.password = "pw";
  ScriptedPeer peer({}, options);
  std::string port = std::to_string(peer.port());
  // The answers stand in the order of the dialog's fields: host, port, database, user, password.
  // The source takes its name from the third.
  runtime->setDialogAnswers({"127.0.0.1", port, "sales", "ann", "pw"});
  DataSourceResult added = runtime->newDataSourceDialog();
  ASSERT_TRUE(added.added) << added.error;
  EXPECT_EQ(added.name, "sales");

  // The file name joins kind and name with an underscore; dataSources() below gives back both
  // parts.
  std::ifstream in(folder + "/postgresql_sales", std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The description is the five answers, each ended by a zero byte. The lengths are given so the
  // zeros are kept: 10 is the address with its zero, and 14 starts with the zero that ends the
  // port.
  EXPECT_EQ(stored, std::string("127.0.0.1\0", 10) + port + std::string("\0sales\0ann\0pw\0", 14));
  auto all = runtime->dataSources();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "sales");
  EXPECT_EQ(all[0].kind, "postgresql");

  std::string error;
  // The peer serves a single connection, so this works only if the dialog stored its answers
  // without connecting.
  Database db = runtime->openDataSource("sales", &error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db.errorCode(), 0);
  db.close();
  peer.join();
  EXPECT_EQ(peer.database, "sales");
  EXPECT_EQ(peer.user, "ann");
  EXPECT_EQ(peer.password, "pw");
}

TEST_F(ScriptedDataSources, OldHostVersionOrCancelAddsNothing) {
  int asked = 0;
  runtime->setDialogCallback([&](const DialogRequest& request) {
    ++asked;
    EXPECT_EQ(request.title, "Select PostgreSQL");
    EXPECT_EQ(request.fields.size(), 5u);
    // An empty optional is how a callback says that the user cancelled.
    return std::optional<std::vector<std::string>>();
  });
  // With version 4.5 the dialog is refused before anything is asked, so the counter stays at 0;
  // with 5.0 the callback runs once.
  runtime->setHostVersion(4.5);
  EXPECT_FALSE(runtime->newDataSourceDialog().added);
  EXPECT_EQ(asked, 0);
  runtime->setHostVersion(5.0);
  DataSourceResult cancelled = runtime->newDataSourceDialog();
  EXPECT_FALSE(cancelled.added);
  // A cancel leaves the error empty, which sets it apart from a failure.
  EXPECT_EQ(cancelled.error, "");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(runtime->dataSources().empty());
}

TEST_F(ScriptedDataSources, DamagedOrMissingDataSourcesGiveClearErrors) {
  std::string error;
  EXPECT_FALSE(runtime->openDataSource("nothing", &error));
  EXPECT_EQ(error, "no data source named 'nothing'");
  // A short description: the opener reads empty fields (port 0), never past the end.
  std::ofstream(folder + "/postgresql_short", std::ios::binary) << "127.0.0.1";
  EXPECT_FALSE(runtime->openDataSource("short", &error));
  EXPECT_EQ(error, "data source 'short' could not be opened: it names no port") << "the field it lacks";
  // The kind is the part of the file name before the underscore. The source is found by its name,
  // but "other" has no opener, which gives a different error from an unknown name.
  std::ofstream(folder + "/other_thing", std::ios::binary) << "x";
  EXPECT_FALSE(runtime->openDataSource("thing", &error));
  EXPECT_EQ(error, "no opener is registered for data sources of kind 'other'");
}

}  // namespace
}  // namespace pghost
