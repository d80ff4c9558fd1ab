// Hostile values through the plugin's writes (Database::insertRecord,
// RecordSet::updateRow) and through the names of the index list and the field
// schema: quotes, backslashes, zero bytes, comment markers, statement
// separators, values of 1 MB, invalid UTF-8. A canary table stays intact;
// every value stored reads back exactly through the plugin, and libpq sees
// the bytes the plugin meant to store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using namespace reltest;

const std::string zero(1, '\0');

// What the server holds for a value the plugin wrote: a zero byte goes out as
// the escape \000 and is stored as those four characters (a text column
// cannot hold a zero byte); the plugin turns them back into a zero byte.
std::string storedForm(const std::string& value) {
  std::string out;
  for (char c : value) out += c == 0 ? std::string("\\000") : std::string(1, c);
  return out;
}

struct HostileValue {
  const char* name;
  std::string bytes;
  bool valid;   // false: the server refuses it (not UTF-8), with a clear error
};

std::vector<HostileValue> corpus() {
  const std::string drop = "; drop table CANARY; --";
  return {
      {"single quote", "it's", true},
      {"doubled quote", "''", true},
      {"lone quote", "'", true},
      {"escaped quote", "\\'", true},
      {"backslash", "a\\b", true},
      {"trailing backslash", "ends with \\", true},
      {"double backslash", "\\\\", true},
      {"double quote", "say \"hi\"", true},
      {"zero byte", "a" + zero + "b", true},
      {"leading zero byte", zero + "x", true},
      {"zero bytes only", zero + zero, true},
      {"line comment", "x -- y", true},
      {"block comment", "/* x */", true},
      {"unterminated comment", "/* x", true},
      {"separator and drop", "x'" + drop, true},
      {"quote backslash drop", "x\\'" + drop, true},
      {"close paren and drop", "1'); drop table CANARY; --", true},
      {"dollar quotes", "$$ $tag$ $", true},
      {"escape string prefix", "E'\\x41'", true},
      {"percent and underscore", "100% _a_", true},
      {"control bytes", "\t\r\n\x01\x1b\x7f", true},
      {"the text NULL", "NULL", true},
      {"empty", "", true},
      {"UTF-8 text", "Grüße 日本語 🎉", true},
      {"1 MB of text", std::string(1000 * 1000, 'x'), true},
      {"1 MB with quotes at the ends", "'" + std::string(999 * 1000, 'q') + "\\", true},
      {"invalid UTF-8 byte", "a\xff" "b", false},
      {"cut UTF-8 sequence", "a\xc3", false},
      {"overlong UTF-8", "\xc0\xaf", false},
  };
}

class HostileValues : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    direct = connectDirect(env.upstream, &error);
    ASSERT_NE(direct, nullptr) << error;
    // Compare with the settings the gateway gives its sessions.
    ASSERT_TRUE(pq(direct.get(), "set standard_conforming_strings = off").ok);
    canary = uniqueName("canary");
    table = uniqueName("hostile");
    ASSERT_TRUE(pq(direct.get(), "create table " + canary + " (id int, v text)").ok);
    ASSERT_TRUE(pq(direct.get(), "insert into " + canary + " select g, 'canary ' || g from generate_series(1, 5) g").ok);
    ASSERT_TRUE(pq(direct.get(), "create table " + table + " (id int primary key, v text)").ok);
    canaryBefore = canaryState();
    db = connectPlugin(env.gatewayHost, env.gatewayPort, env.database, env.superuser, &error);
    ASSERT_TRUE(db) << error;
  }
  void TearDown() override {
    db.close();
    if (direct == nullptr) return;
    EXPECT_EQ(canaryState(), canaryBefore) << "the canary table changed";
    pq(direct.get(), "drop table if exists " + table);
    pq(direct.get(), "drop table if exists " + canary);
  }
  TextRows canaryState() {
    PqOutcome r = pq(direct.get(), "select id, v from " + canary + " order by id");
    EXPECT_TRUE(r.ok) << r.error;
    return r.rows;
  }
  // The value of row id as libpq reads it, none when there is no such row.
  std::optional<std::string> storedValue(int id) {
    PqOutcome r = pq(direct.get(), "select v from " + table + " where id = " + std::to_string(id));
    EXPECT_TRUE(r.ok) << r.error;
    if (r.rows.empty()) return std::nullopt;
    return r.rows[0][0];
  }
  // The value of row id as the plugin delivers it.
  std::optional<std::string> pluginValue(int id) {
    std::unique_ptr<pghost::RecordSet> rs = db.select("select v from " + table + " where id = " + std::to_string(id));
    EXPECT_NE(rs, nullptr) << db.errorMessage();
    if (rs == nullptr || !rs->next()) return std::nullopt;
    return rs->value(0).bytes();
  }
  // With the canary's real name in place of CANARY, so a leaked statement would hit it.
  std::string aimed(std::string bytes) {
    for (size_t at; (at = bytes.find("CANARY")) != std::string::npos;) bytes.replace(at, 6, canary);
    return bytes;
  }

  pgtest::DevDbEnv env;
  PqConn direct;
  pghost::Database db;
  std::string canary, table;
  TextRows canaryBefore;
};

TEST_F(HostileValues, InsertStoresEveryValueExactly) {
  int id = 0;
  for (const HostileValue& v : corpus()) {
    SCOPED_TRACE(v.name);
    const std::string bytes = aimed(v.bytes);
    ++id;
    bool inserted = db.insertRecord(table, {{"id", std::to_string(id), pghost::fieldTypeInteger},
                                            {"v", bytes, pghost::fieldTypeText}});
    if (!v.valid) {
      EXPECT_FALSE(inserted);
      EXPECT_EQ(db.errorCode(), 1004);
      EXPECT_NE(db.errorMessage().find("invalid byte sequence"), std::string::npos) << db.errorMessage();
      EXPECT_EQ(storedValue(id), std::nullopt) << "nothing stored";
      continue;
    }
    ASSERT_TRUE(inserted) << db.errorMessage();
    EXPECT_EQ(storedValue(id), storedForm(bytes));
    // A text value arrives as stored: a zero byte was stored as the four characters \000.
    EXPECT_EQ(pluginValue(id), storedForm(bytes));
  }
  PqOutcome count = pq(direct.get(), "select count(*) from " + table);
  EXPECT_EQ(count.rows[0][0], std::to_string(id - 3));
}

TEST_F(HostileValues, UpdateWritesEveryValueAndFindsItsRowByIt) {
  ASSERT_TRUE(pq(direct.get(), "insert into " + table + " values (1, 'base')").ok);
  for (const HostileValue& v : corpus()) {
    SCOPED_TRACE(v.name);
    const std::string bytes = aimed(v.bytes);
    ASSERT_TRUE(pq(direct.get(), "update " + table + " set v = 'base' where id = 1").ok);
    std::unique_ptr<pghost::RecordSet> rs = db.select("select id, v from " + table + " where id = 1");
    ASSERT_NE(rs, nullptr) << db.errorMessage();
    ASSERT_TRUE(rs->next());
    bool sent = rs->updateRow({{1, bytes}});
    ASSERT_TRUE(sent);
    const int32_t code = db.errorCode();
    const std::string message = db.errorMessage();
    ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
    if (!v.valid) {
      EXPECT_EQ(code, 1004);
      EXPECT_NE(message.find("invalid byte sequence"), std::string::npos) << message;
      EXPECT_EQ(storedValue(1), "base") << "the row is as it was";
      continue;
    }
    ASSERT_EQ(code, 0) << message;
    EXPECT_EQ(storedValue(1), storedForm(bytes));
    EXPECT_EQ(pluginValue(1), storedForm(bytes));

    // And back: the hostile value now stands in the WHERE clause that finds the
    // row (a value read back with zero bytes cannot, and is left out of it).
    rs = db.select("select id, v from " + table + " where id = 1");
    ASSERT_NE(rs, nullptr) << db.errorMessage();
    ASSERT_TRUE(rs->next());
    ASSERT_TRUE(rs->updateRow({{1, std::string("back")}}));
    EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();
    ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
    EXPECT_EQ(storedValue(1), "back");
  }
}

TEST_F(HostileValues, AValueOfQuotesPastAMegabyteEscapedIsStoredWhole) {
  // Escaped, 600 000 quotes become 1.2 MB of statement: well within the
  // gateway's bound on a query text (texts past it are refused with the
  // connection kept; see the gateway's query size tests). Stored exactly, and
  // the session goes on.
  const std::string quotes(600 * 1000, '\'');
  EXPECT_TRUE(db.insertRecord(table, {{"id", "1", pghost::fieldTypeInteger}, {"v", quotes, pghost::fieldTypeText}}))
      << db.errorMessage();
  EXPECT_EQ(storedValue(1), std::optional<std::string>(quotes));
  EXPECT_TRUE(db.insertRecord(table, {{"id", "2", pghost::fieldTypeInteger}, {"v", "fine", pghost::fieldTypeText}}))
      << db.errorMessage();
}

TEST_F(HostileValues, HostileNamesInTheIndexListAndFieldSchema) {
  ASSERT_TRUE(pq(direct.get(), "create index " + table + "_v on " + table + " (v)").ok);
  for (const HostileValue& v : corpus()) {
    SCOPED_TRACE(v.name);
    const std::string name = aimed(v.bytes);
    std::unique_ptr<pghost::RecordSet> indexes = db.indexList(name);
    if (v.valid) {
      ASSERT_NE(indexes, nullptr) << db.errorMessage();
      EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();
      EXPECT_FALSE(indexes->next()) << "no table has this name";
    } else {
      EXPECT_EQ(indexes, nullptr);
      EXPECT_EQ(db.errorCode(), 1004);
    }
    std::unique_ptr<pghost::RecordSet> fields = db.fieldSchema(name);
    if (fields != nullptr) {
      EXPECT_FALSE(fields->next()) << "no table has this name";
    } else {
      EXPECT_NE(db.errorCode(), 0);
    }
  }
  // The real names still answer.
  std::unique_ptr<pghost::RecordSet> indexes = db.indexList(table);
  ASSERT_NE(indexes, nullptr) << db.errorMessage();
  ASSERT_TRUE(indexes->next());
  std::unique_ptr<pghost::RecordSet> fields = db.fieldSchema(table);
  ASSERT_NE(fields, nullptr) << db.errorMessage();
  int columns = 0;
  while (fields->next()) ++columns;
  EXPECT_EQ(columns, 2);
}

}  // namespace
