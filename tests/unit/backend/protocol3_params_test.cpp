// Statements whose values the host hands beside the text: the Parse, Bind,
// Describe, Execute, Sync and Close messages as the server reads them, their
// answers landing as a query's, and the connection in step after a refusal,
// a server error or a link that breaks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/query.h"
#include "binding/host_records.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using namespace proto3test;
using plugin::PGresult;

// One statement the fake host hands out for its text.
struct Statement {
  int32_t step = plugin::statementRun;
  std::string name;
  std::string text;
  std::vector<uint32_t> types;
  std::vector<const char*> values;
  std::vector<int32_t> lengths;
  std::vector<int16_t> formats;
};

class Params3 : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    conn->protocol3 = 1;
    db.conn = conn;
    host.statementParameters = [this](const char* text, plugin::StatementParameters* out) {
      if (text == nullptr || statement.text != text) return 0;
      out->step = statement.step;
      out->name = statement.name.c_str();
      out->count = static_cast<int32_t>(statement.values.size());
      out->types = statement.types.data();
      out->values = statement.values.data();
      out->lengths = statement.lengths.data();
      out->formats = statement.formats.data();
      return 1;
    };
  }
  PGresult* exec(const std::string& sql, const std::string& response) {
    if (!response.empty()) sock->queue(response);
    PGresult* result = plugin::PQexec(&db, conn, sql.c_str());
    results.push_back(result);
    return result;
  }
  void TearDown() override {
    for (PGresult* r : results) plugin::freePGresult(r);
    ConnTest::TearDown();
  }
  plugin::DBDatabase db{};
  std::vector<PGresult*> results;
  Statement statement;
};

const std::string five("\0\0\0\5", 4);

std::string bindBody(const std::string& statementName, const std::string& values) {
  return cstr("") + cstr(statementName) + values + be16(0);
}
const std::string describeAndExecute = m3('D', "P" + cstr("")) + m3('E', cstr("") + be32(0));
const std::string sync = m3('S');

TEST_F(Params3, EachStepSendsItsMessagesAndItsAnswerLandsAsAQuerys) {
  statement.text = "select $1, $2, $3";
  statement.types = {23, 0, 0};
  statement.values = {five.data(), "a'b\\", nullptr};
  statement.lengths = {4, 4, 0};
  statement.formats = {1, 0, 0};
  const std::string values = be16(3) + be16(1) + be16(0) + be16(0) + be16(3) + be32(4) + five +
                             be32(4) + "a'b\\" + be32(-1);
  PGresult* r =
      exec(statement.text,
           m3('1') + m3('2') + rowDescription({{"a", 23, 4}, {"b", 25, -1}, {"c", 25, -1}}) +
               dataRow({"5", "a'b\\", std::nullopt}) + complete("SELECT 1") + ready());
  EXPECT_EQ(sock->written(),
            m3('P', cstr("") + cstr(statement.text) + be16(3) + be32(23) + be32(0) + be32(0)) +
                m3('B', bindBody("", values)) + describeAndExecute + sync);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(db.errorCode, 0);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  ASSERT_EQ(r->rowCount, 1);
  EXPECT_EQ(std::string(r->rows[0][1].value), "a'b\\");
  EXPECT_EQ(r->rows[0][2].length, -1);

  // A prepared statement: Parse with its name and no types, then Sync alone.
  sock->writes.clear();
  statement =
      Statement{plugin::statementPrepare, "st \"1\"", "insert into t values ($1)", {}, {}, {}, {}};
  r = exec(statement.text, m3('1') + ready());
  EXPECT_EQ(sock->written(), m3('P', cstr("st \"1\"") + cstr(statement.text) + be16(0)) + sync);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(db.errorCode, 0);
  EXPECT_EQ(r->status, plugin::statusCommandOk);

  // Run: Bind to it, no Parse; a command's NoData and its tag.
  sock->writes.clear();
  statement = Statement{
      plugin::statementRunPrepared, "st \"1\"", "EXECUTE \"st \"\"1\"\"\"", {0}, {"7"}, {1}, {0}};
  r = exec(statement.text, m3('2') + m3('n') + complete("INSERT 0 1") + ready());
  EXPECT_EQ(sock->written(),
            m3('B', bindBody("st \"1\"", be16(1) + be16(0) + be16(1) + be32(1) + "7")) +
                describeAndExecute + sync);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->commandStatus), "INSERT 0 1");

  // Close: the statement by name, values or not.
  sock->writes.clear();
  statement = Statement{plugin::statementClose, "st \"1\"", "DEALLOCATE x", {0}, {"7"}, {1}, {0}};
  r = exec(statement.text, m3('3') + ready());
  EXPECT_EQ(sock->written(), m3('C', "S" + cstr("st \"1\"")) + sync);
  EXPECT_EQ(db.errorCode, 0);

  // Any other text goes as a query, with the host asked for it by its own text.
  sock->writes.clear();
  exec("select 2", complete("SELECT 0") + ready());
  EXPECT_EQ(sock->written(), queryMessage("select 2"));
  EXPECT_EQ(host.statementTexts.back(), "select 2");
}

// Under the backslash meaning the statement's own literals are rewritten as
// a query's are; the host is asked with the text it gave.
TEST_F(Params3, TheTextsOwnLiteralsAreRewrittenTheValuesNever) {
  conn->literals.now = pgsql::StringLiterals::backslash;
  statement.text = "select 'C:\\', $1";
  statement.types = {0};
  statement.values = {"it's"};
  statement.lengths = {4};
  statement.formats = {0};
  exec(statement.text, m3('1') + m3('2') + rowDescription({{"a", 25, -1}, {"b", 25, -1}}) +
                           dataRow({"C:\\", "it's"}) + complete("SELECT 1") + ready());
  EXPECT_EQ(host.statementTexts.back(), statement.text);
  const std::string parse = m3('P', cstr("") + cstr("select E'C:\\', $1") + be16(1) + be32(0));
  EXPECT_EQ(sock->written().substr(0, parse.size()), parse);
  EXPECT_NE(sock->written().find(be32(4) + "it's"), std::string::npos);
}

TEST_F(Params3, AServerErrorLeavesTheConnectionInStep) {
  statement.text = "selec $1";
  statement.types = {0};
  statement.values = {"x"};
  statement.lengths = {1};
  statement.formats = {0};
  EXPECT_EQ(exec(statement.text, error("syntax error at or near \"selec\"") + ready()), nullptr);
  EXPECT_EQ(db.errorCode, plugin::serverErrorCode);
  EXPECT_NE(std::string(conn->message).find("syntax error"), std::string::npos) << conn->message;
  PGresult* next = exec(
      "select 1", rowDescription({{"n", 23, 4}}) + dataRow({"1"}) + complete("SELECT 1") + ready());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(db.errorCode, 0);
  EXPECT_EQ(next->rowCount, 1);
}

// What the protocol cannot carry is refused before a byte goes out.
TEST_F(Params3, WhatAMessageCannotCarryIsRefusedUnsent) {
  statement.text = "select $1";
  statement.types.assign(70000, 0);
  statement.values.assign(70000, "1");
  statement.lengths.assign(70000, 1);
  statement.formats.assign(70000, 0);
  EXPECT_EQ(exec(statement.text, ""), nullptr);
  EXPECT_NE(std::string(conn->message).find("65535"), std::string::npos) << conn->message;

  statement.types = {0};
  statement.values = {"1"};
  statement.lengths = {-2};
  statement.formats = {0};
  EXPECT_EQ(exec(statement.text, ""), nullptr);
  EXPECT_NE(std::string(conn->message).find("negative length"), std::string::npos);
  EXPECT_TRUE(sock->writes.empty());
}

TEST_F(Params3, TheLinkBreakingAtEveryByteOfTheAnswer) {
  const std::string response = m3('1') + m3('2') + rowDescription({{"n", 23, 4}}) + dataRow({"1"}) +
                               complete("SELECT 1") + ready();
  for (size_t cut = 0; cut < response.size(); ++cut) {
    SCOPED_TRACE(cut);
    ConnTest::TearDown();
    ConnTest::SetUp();
    conn->protocol3 = 1;
    statement.text = "select $1";
    statement.types = {23};
    statement.values = {five.data()};
    statement.lengths = {4};
    statement.formats = {1};
    exec(statement.text, response.substr(0, cut));
    EXPECT_EQ(db.errorCode, 1000);
  }
}

}  // namespace
