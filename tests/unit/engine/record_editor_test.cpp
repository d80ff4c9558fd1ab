// cursorUpdateRow, engineAddRecord and escapeSQLText: the exact statements
// sent, what enters the WHERE clause, and hostile values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_callbacks.h"
#include "engine/engine_errors.h"
#include "engine/encoded_literal.h"
#include "sql/literal_escape.h"
#include "types/type_codes.h"
#include "tests/support/fake_host.h"
#include "tests/unit/engine/result_fixture.h"
#include "tests/unit/engine/scripted_server.h"
#include "text/encoded_string.h"

using namespace plugin;
using enginetest::Column;
using enginetest::Field;
using enginetest::makeCursor;
using enginetest::makeResult;
using enginetest::Row;
using enginetest::ScriptedServer;
using fakehost::FakeHost;

namespace {

const std::string zero(1, '\0');
using Edit = std::pair<int32_t, std::optional<std::string>>;

struct Value {
  std::string column;
  int32_t typeCode;
  std::optional<std::string> text;
};

class RecordEditor : public ::testing::Test {
 protected:
  FakeHost host;
  ScriptedServer server{host};

  // Every UPDATE changes one row unless a test scripts otherwise; other
  // statements are taken.
  void SetUp() override {
    server.answer = [](const std::string& sql) {
      std::string tag = sql.rfind("UPDATE ", 0) == 0 ? "UPDATE 1" : sql.substr(0, sql.find(' '));
      return enginetest::portal() + enginetest::completion(tag);
    };
  }
  void TearDown() override {
    for (DBCursor* c : cursors_) cursorClose(c);
  }

  // A cursor of table over one row, moved onto it.
  DBCursor* cursorOnRow(const std::vector<Column>& columns, const Row& row, const char* table = "t") {
    DBCursor* cursor = makeCursor(makeResult(columns, {row}), server.db, table);
    cursorNextRow(cursor);
    cursors_.push_back(cursor);
    return cursor;
  }

  // The statements one cursorUpdateRow sent.
  std::vector<std::string> update(DBCursor* cursor, const std::vector<Edit>& edits) {
    std::vector<ChangeNode> nodes;
    for (const Edit& e : edits)
      nodes.push_back(ChangeNode{nullptr, e.first, e.second ? host.makeString(*e.second) : nullptr});
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    server.queries.clear();
    cursorUpdateRow(cursor, nodes.empty() ? nullptr : &nodes[0]);
    return server.queries;
  }

  // The statements one engineAddRecord into table sent.
  std::vector<std::string> insert(const std::vector<Value>& values, const char* table = "t") {
    std::vector<FieldNode> nodes;
    for (const Value& v : values)
      nodes.push_back(FieldNode{nullptr, host.makeString(v.column),
                                v.text ? host.makeString(*v.text) : nullptr, v.typeCode});
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    server.queries.clear();
    engineAddRecord(server.db, host.makeString(table), nodes.empty() ? nullptr : &nodes[0]);
    return server.queries;
  }

  using Statements = std::vector<std::string>;

  // The UPDATE among the statements one cursorUpdateRow sent ("" when none).
  std::string updateOf(DBCursor* cursor, const std::vector<Edit>& edits) {
    for (const std::string& sql : update(cursor, edits))
      if (sql.rfind("UPDATE ", 0) == 0) return sql;
    return std::string();
  }

 private:
  std::vector<DBCursor*> cursors_;
};

const std::vector<Column> idName = {{"id", fieldTypeInteger}, {"name", fieldTypeText}};

TEST_F(RecordEditor, UpdateOfTheOBrienRow) {
  DBCursor* cursor = cursorOnRow(idName, {"7", "O'Brien"});
  EXPECT_EQ(update(cursor, {{1, "Smith"}}),
            (Statements{"begin transaction", "savepoint pgplugin_edit_row",
                        "UPDATE t SET \"name\" = 'Smith' WHERE \"id\" = '7' and \"name\" = 'O\\'Brien'",
                        "release savepoint pgplugin_edit_row"}));
  // The cursor stays on the row as it was read.
  EXPECT_EQ(cursor->currentRow, 0);
  EXPECT_STREQ(cursor->result->rows[0][1].value, "O'Brien");
  EXPECT_EQ(engineErrorCode(server.db), 0);
}

TEST_F(RecordEditor, NewValuesByColumnType) {
  const std::vector<Column> columns = {{"id", fieldTypeInteger}, {"ok", fieldTypeBoolean},
                                       {"d", fieldTypeDate}};
  DBCursor* cursor = cursorOnRow(columns, {"1", "t", "2004-05-12"});
  // Booleans read as the server reads them; anything else is refused and
  // nothing is sent ("f" and "no" once wrote true).
  struct Case {
    std::optional<std::string> boolText;
    const char* written;   // nullptr: refused
  } booleans[] = {{"FALSE", "false"}, {"false", "false"}, {"False", "false"}, {"0", "false"},
                  {"f", "false"},     {"no", "false"},    {"off", "false"},   {"OF", "false"},
                  {" n ", "false"},   {"true", "true"},   {"t", "true"},      {"yes", "true"},
                  {"on", "true"},     {"1", "true"},      {"tru", "true"},    {"", nullptr},
                  {"o", nullptr},     {"00", nullptr},    {"truer", nullptr}, {"nope", nullptr},
                  {std::nullopt, "NULL"}};
  for (const Case& c : booleans) {
    const std::string label = c.boolText.value_or("<none>");
    if (c.written == nullptr) {
      EXPECT_TRUE(update(cursor, {{1, c.boolText}}).empty()) << label;
      EXPECT_EQ(engineErrorCode(server.db), errorCodeBadValue) << label;
      continue;
    }
    EXPECT_EQ(updateOf(cursor, {{1, c.boolText}}), std::string("UPDATE t SET \"ok\" = ") + c.written +
                           " WHERE \"id\" = '1' and \"d\" = '2004-05-12'")
        << label;
  }
  // Several edits in list order; NULL for none whatever the type; dates quoted and escaped.
  EXPECT_EQ(updateOf(cursor, {{2, "2005-01-0'1"}, {0, std::nullopt}, {1, "0"}}),
            "UPDATE t SET \"d\" = '2005-01-0\\'1', \"id\" = NULL, \"ok\" = false WHERE \"id\" = '1' and \"d\" = '2004-05-12'");
}

TEST_F(RecordEditor, WhereClauseLeavesOutWhatCannotBeMatched) {
  const std::vector<Column> columns = {
      {"flag", fieldTypeBoolean}, {"empty", fieldTypeText}, {"missing", fieldTypeInteger},
      {"t", fieldTypeText},       {"c", fieldTypeChar},     {"b", fieldTypeBinary},
      {"other", fieldTypeOther},  {"n", fieldTypeInteger},  {"plain", fieldTypeBinary}};
  DBCursor* cursor = cursorOnRow(
      columns, {"t", "", std::nullopt, Field("a" + zero + "b", true), Field(zero + "x", true),
                Field("\x01" + zero, true), Field("o" + zero + "p", true), "5", "ab\\c"});
  // A field that held escaped zero bytes is left out for char, text and bytea
  // only; others are written with the zero byte escaped again.
  EXPECT_EQ(updateOf(cursor, {{7, "6"}}), "UPDATE t SET \"n\" = '6' WHERE \"other\" = 'o\\\\000p' and \"n\" = '5' and \"plain\" = 'ab\\\\c'");
}

TEST_F(RecordEditor, StatementsThatCannotSucceedAreStillSent) {
  // A cursor whose select was not of one table's rows has no table: refused.
  DBCursor* noTable = cursorOnRow(idName, {"7", "x"}, nullptr);
  EXPECT_TRUE(update(noTable, {{0, "8"}}).empty());
  EXPECT_EQ(engineErrorCode(server.db), errorCodeNotEditable);
  DBCursor* cursor = cursorOnRow(idName, {"7", "x"});
  EXPECT_EQ(updateOf(cursor, {}), "UPDATE t SET  WHERE \"id\" = '7' and \"name\" = 'x'");
  DBCursor* blank = cursorOnRow(idName, {std::nullopt, ""});
  EXPECT_EQ(updateOf(blank, {{1, "y"}}), "UPDATE t SET \"name\" = 'y' WHERE ");
}

TEST_F(RecordEditor, NothingIsSentOffARowOrForAColumnTheResultLacks) {
  DBCursor* cursor = makeCursor(makeResult(idName, {{"7", "x"}}), server.db, "t");
  EXPECT_TRUE(update(cursor, {{1, "y"}}).empty());   // before the first row
  cursor->currentRow = 1;                            // past the last row
  EXPECT_TRUE(update(cursor, {{1, "y"}}).empty());
  cursorClose(cursor);

  // A column index outside the result: no statement at all, not even the
  // begin, and an error the host program can read.
  DBCursor* onRow = cursorOnRow(idName, {"7", "x"});
  for (int32_t column : {2, -1}) {
    EXPECT_TRUE(update(onRow, {{1, "y"}, {column, "z"}}).empty());
    EXPECT_EQ(engineErrorCode(server.db), 1007);
    EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)),
              "update - column " + std::to_string(column) + " is not a column of the result\n");
  }
}

// An UPDATE that changed no row or several is undone back to its savepoint
// and fails with code 1009 and the count; the transaction its "begin" opened
// is rolled back, so nothing stays open that was not. Before, the UPDATE of 61
// rows was kept and the edit reported success.
TEST_F(RecordEditor, AnUpdateThatDidNotChangeExactlyOneRowIsUndone) {
  DBCursor* cursor = cursorOnRow({{"country", fieldTypeText}}, {"FR"}, "customers");
  const std::string updateSql = "UPDATE customers SET \"country\" = 'XX' WHERE \"country\" = 'FR'";
  struct Case {
    std::string tag;
    std::string count;   // as the text gives it
  } cases[] = {{"UPDATE 61", "61"}, {"UPDATE 0", "0"}, {"UPDATE 2", "2"},
               {"SELECT 1", "an unknown number of"}, {"UPDATE", "an unknown number of"}};
  for (const Case& c : cases) {
    server.respondCommand("BEGIN");
    server.respondCommand("SAVEPOINT");
    server.respondCommand(c.tag);
    EXPECT_EQ(update(cursor, {{0, "XX"}}),
              (Statements{"begin transaction", "savepoint pgplugin_edit_row", updateSql,
                          "rollback to savepoint pgplugin_edit_row",
                          "release savepoint pgplugin_edit_row", "rollback"}))
        << c.tag;
    EXPECT_EQ(engineErrorCode(server.db), errorCodeEditRowCount) << c.tag;
    EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)),
              "update - " + c.count +
                  " rows matched the row's values, not one; the UPDATE was undone and nothing changed\n");
  }
  EXPECT_EQ(errorCodeEditRowCount, 1009);

  // Exactly one row: kept, as before, with the UPDATE's own outcome.
  EXPECT_EQ(update(cursor, {{0, "XX"}}).back(), "release savepoint pgplugin_edit_row");
  EXPECT_EQ(engineErrorCode(server.db), 0);

  // A server error: undone to the savepoint too, so the transaction stays
  // usable; the server's code and text are what the host reads.
  server.respondCommand("BEGIN");
  server.respondCommand("SAVEPOINT");
  server.respond(enginetest::errorMessage("ERROR:  value too long\n"));
  Statements sent = update(cursor, {{0, "XX"}});
  EXPECT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[3], "rollback to savepoint pgplugin_edit_row");
  EXPECT_EQ(sent[5], "rollback");
  EXPECT_EQ(engineErrorCode(server.db), 1004);
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)), "ERROR:  value too long\n");

  // Undoing fails: the count is still reported; the edit's own transaction
  // goes with the ROLLBACK, so nothing changed.
  server.respondCommand("BEGIN");
  server.respondCommand("SAVEPOINT");
  server.respondCommand("UPDATE 3");
  server.respond(enginetest::errorMessage("ERROR:  no such savepoint\n"));
  sent = update(cursor, {{0, "XX"}});
  EXPECT_EQ(sent.back(), "rollback");
  EXPECT_EQ(engineErrorCode(server.db), errorCodeEditRowCount);
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)),
            "update - 3 rows matched the row's values, not one, and undoing the UPDATE failed: "
            "the edit's transaction was rolled back\n");

  // In a transaction the program opened ("begin" only warns), undoing that
  // fails leaves it to the program, and says so.
  server.respond(enginetest::noticeMessage("WARNING:  there is already a transaction in progress\n") +
                 enginetest::portal() + enginetest::completion("BEGIN"));
  server.respondCommand("SAVEPOINT");
  server.respondCommand("UPDATE 3");
  server.respond(enginetest::errorMessage("ERROR:  no such savepoint\n"));
  sent = update(cursor, {{0, "XX"}});
  EXPECT_EQ(sent.back(), "rollback to savepoint pgplugin_edit_row");
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)),
            "update - 3 rows matched the row's values, not one, and undoing the UPDATE failed: "
            "the transaction holds the change until ROLLBACK\n");

  // A savepoint the server refuses (an aborted transaction): no UPDATE is sent.
  server.respondCommand("BEGIN");
  server.respond(enginetest::errorMessage("ERROR:  current transaction is aborted\n"));
  EXPECT_EQ(update(cursor, {{0, "XX"}}),
            (Statements{"begin transaction", "savepoint pgplugin_edit_row", "rollback"}));
  EXPECT_EQ(engineErrorCode(server.db), 1004);
}

// An edit is done only when its UPDATE and the release of its savepoint both
// succeeded: a link that breaks at the release is a failure, never "updated".
TEST_F(RecordEditor, AnEditIsDoneOnlyWhenItsSavepointIsReleased) {
  DBCursor* cursor = cursorOnRow(idName, {"7", "x"});
  server.answer = [](const std::string& sql) {
    if (sql.rfind("release", 0) == 0) return std::string();   // no answer: the link breaks
    std::string tag = sql.rfind("UPDATE ", 0) == 0 ? "UPDATE 1" : sql.substr(0, sql.find(' '));
    return enginetest::portal() + enginetest::completion(tag);
  };
  const Statements sent = update(cursor, {{1, "y"}});
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3], "release savepoint pgplugin_edit_row");
  EXPECT_EQ(engineErrorCode(server.db), errorCodeBackendClosed);
  EXPECT_EQ(FakeHost::bytesOf(engineErrorText(server.db)),
            "update - the connection was lost before the edit's savepoint was released; the "
            "transaction and the change are gone\n");
}

// Types without an equality that identifies a value stay out of the WHERE
// clause (a json column made every edit of its table fail with "operator does
// not exist: json = unknown"); they are known by the OID the result keeps.
TEST_F(RecordEditor, ColumnsWithoutEqualityStayOutOfTheWhereClause) {
  const int32_t withoutEquality[] = {114, 199, 142, 600, 601, 602, 603, 604, 628, 718, 4072, 2970, 5038};
  for (int32_t oid : withoutEquality) {
    DBCursor* cursor = cursorOnRow({{"id", fieldTypeInteger, -1, 23}, {"doc", fieldTypeOther, -1, oid}},
                                   {"7", "{\"a\": 1}"});
    EXPECT_EQ(updateOf(cursor, {{0, "8"}}), "UPDATE t SET \"id\" = '8' WHERE \"id\" = '7'") << oid;
  }
  // jsonb, text arrays and other types with an equality stay in.
  for (int32_t oid : {3802, 1009, 1186, 25}) {
    DBCursor* cursor = cursorOnRow({{"id", fieldTypeInteger, -1, 23}, {"doc", fieldTypeOther, -1, oid}},
                                   {"7", "x"});
    EXPECT_EQ(updateOf(cursor, {{0, "8"}}), "UPDATE t SET \"id\" = '8' WHERE \"id\" = '7' and \"doc\" = 'x'") << oid;
  }
}

// Column names go in as quoted identifiers in the case the result gives them,
// so "Price" is never folded into price, and an alias such as "is ok" is a
// name like any other.
TEST_F(RecordEditor, ColumnNamesAreWrittenQuotedAsTheResultGivesThem) {
  DBCursor* cursor = cursorOnRow({{"id", fieldTypeInteger}, {"Price", fieldTypeText},
                                  {"no value", fieldTypeText}, {"q\"uote", fieldTypeText}},
                                 {"7", "1", std::nullopt, "x"}, "p1");
  EXPECT_EQ(updateOf(cursor, {{1, "99"}}),
            "UPDATE p1 SET \"Price\" = '99' WHERE \"id\" = '7' and \"Price\" = '1' and "
            "\"q\"\"uote\" = 'x'");
  EXPECT_EQ(engineErrorCode(server.db), 0);
  EXPECT_EQ(updateOf(cursor, {{2, "y"}}),
            "UPDATE p1 SET \"no value\" = 'y' WHERE \"id\" = '7' and \"Price\" = '1' and "
            "\"q\"\"uote\" = 'x'");
}

TEST_F(RecordEditor, HostileValuesStayInsideTheirLiterals) {
  struct Case {
    std::string value, written;
  } cases[] = {
      {"O'Brien", "'O\\'Brien'"},
      {"a\\", "'a\\\\'"},
      {"x\\'; drop table t; --", "'x\\\\\\'; drop table t; --'"},
      {"nul" + zero + "byte", "'nul\\\\000byte'"},
      {"say \"hi\"", "'say \\\"hi\\\"'"},
  };
  DBCursor* cursor = cursorOnRow(idName, {"7", "x"});
  for (const Case& c : cases) {
    EXPECT_EQ(updateOf(cursor, {{1, c.value}}),
              "UPDATE t SET \"name\" = " + c.written + " WHERE \"id\" = '7' and \"name\" = 'x'");
    EXPECT_EQ(insert({{"name", fieldTypeText, c.value}}),
              Statements{"insert into t (name) values (" + c.written + ")"});
  }
}

TEST_F(RecordEditor, InsertIntoPeople) {
  EXPECT_EQ(insert({{"id", fieldTypeInteger, "12"}, {"name", fieldTypeText, "it's"}}, "people"),
            Statements{"insert into people (id,name) values (12,'it\\'s')"});
  // No begin transaction before an insert; no field list sends nothing.
  EXPECT_TRUE(insert({}).empty());
}

TEST_F(RecordEditor, NumbersGoUnquotedOnlyWhenPlain) {
  struct Case {
    int32_t code;
    std::optional<std::string> text;
    std::string written;
  } cases[] = {
      {fieldTypeInteger, "12", "12"},      {fieldTypeDouble, "-3.5", "-3.5"},
      {fieldTypeFloat, "1e3", "1e3"},      {fieldTypeSmallint, "+.5", "+.5"},
      {fieldTypeDouble, "5.", "5."},       {fieldTypeDouble, "-2.5E-3", "-2.5E-3"},
      {fieldTypeInteger, "12a", "'12a'"},  {fieldTypeInteger, "1 2", "'1 2'"},
      {fieldTypeInteger, "", "''"},        {fieldTypeInteger, std::nullopt, "''"},
      {fieldTypeInteger, "1e", "'1e'"},    {fieldTypeInteger, ".", "'.'"},
      {fieldTypeInteger, " 12", "' 12'"},  {fieldTypeInteger, "1.2.3", "'1.2.3'"},
      {fieldTypeInteger, "--1", "'--1'"},  {fieldTypeInteger, "1e+", "'1e+'"},
      {fieldTypeInteger, "12" + zero, "'12\\\\000'"},
      {fieldTypeInteger, "1;drop table t", "'1;drop table t'"},
      // Other codes are always quoted.
      {fieldTypeText, "12", "'12'"},       {fieldTypeMoney, "12", "'12'"},
      {fieldTypeBoolean, "true", "'true'"}, {fieldTypeText, std::nullopt, "''"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(insert({{"v", c.code, c.text}}), Statements{"insert into t (v) values (" + c.written + ")"})
        << c.text.value_or("<none>");
}

// The byte-by-byte chain escapeSQLText stands for, as the string operations run it.
EncodedString escapeByChain(const std::string& bytes) {
  EncodedString s;
  for (unsigned char b : bytes) {
    if (b == 0) {
      EncodedString piece;
      piece.setBytes("\\\\000", 5);
      piece.setEncoding(EncAscii);
      s.appendString(piece);
    } else if (const char* r = pgsql::literalEscapeFor(b)) {
      s.appendCText(r);
    } else {
      s = s.concatByte(b);
    }
  }
  return s;
}

TEST(EscapeSQLText, BytesAndTagsMatchTheAppendChain) {
  const std::string cases[] = {"",        "abc",         "'a",          "a'",         "\\x",
                               "\"q\"",   zero + "'",    "a" + zero,    "\xE9t\xE9",  "'\xE9",
                               "x\\'; drop table t; --", std::string(300, 'a') + "'" + zero};
  for (const std::string& c : cases) {
    EncodedString got = escapeSQLText(c.data(), static_cast<int32_t>(c.size()));
    EncodedString want = escapeByChain(c);
    EXPECT_EQ(std::string(got.text(), got.length()), std::string(want.text(), want.length())) << c;
    EXPECT_EQ(got.encoding(), want.encoding()) << c;
  }
  EXPECT_EQ(escapeSQLText("abc", 0).length(), 0);
  EXPECT_EQ(escapeSQLText("abc", -1).length(), 0);
}

// The escaper works in 16-byte blocks with a byte-wise tail and counts
// replaced bytes in counters flushed every 255 blocks: a replaced or high byte
// at every place in and around a block, texts of replaced bytes only (the
// largest growth), and runs long enough to flush the counters.
TEST(EscapeSQLText, EveryPlaceInAndAroundBlocks) {
  const std::string marked = std::string("\\'\"") + zero + "\xE9";
  std::vector<std::string> cases;
  for (size_t length : {1, 15, 16, 17, 31, 32, 33, 48, 64})
    for (size_t at = 0; at < length; ++at)
      for (char b : marked) {
        std::string c(length, 'a');
        c[at] = b;
        cases.push_back(c);
      }
  for (size_t length : {16, 17, 40, 4099, 70001}) {
    std::string run;
    for (size_t i = 0; i < length; ++i) run += marked[i % 4];
    cases.push_back(run);
  }
  cases.push_back(std::string(70000, '\0'));
  cases.push_back(std::string(70000, '\''));
  for (const std::string& c : cases) {
    EncodedString got = escapeSQLText(c.data(), static_cast<int32_t>(c.size()));
    EncodedString want = escapeByChain(c);
    ASSERT_EQ(std::string(got.text(), got.length()), std::string(want.text(), want.length()))
        << "length " << c.size();
    ASSERT_EQ(got.encoding(), want.encoding()) << "length " << c.size();
  }
}

TEST(EscapeSQLText, AMegabyteOfMixedBytes) {
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i) big += static_cast<char>(i * 7 % 256);
  EncodedString got = escapeSQLText(big.data(), static_cast<int32_t>(big.size()));
  EXPECT_EQ(std::string(got.text(), got.length()), pgsql::escapeLiteral(big.data(), big.size()));
  EXPECT_EQ(got.encoding(), EncUnknown);
}

}  // namespace
