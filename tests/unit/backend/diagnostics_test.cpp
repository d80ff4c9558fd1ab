// What the server said reaches a host that takes it, on both paths: every
// error and notice with all its fields, in order, and every completion tag,
// while the host class's code and text stay as they were. A host without
// the routine gets nothing and is never asked for more.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/query.h"
#include "backend/startup.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using plugin::PGresult;
using Pairs = std::vector<std::pair<char, std::string>>;

// A field body as the host receives it: code, value, zero per field, a closing zero.
std::string body(const Pairs& fs) {
  std::string b;
  for (const auto& [code, value] : fs) b += std::string(1, code) + value + std::string(1, '\0');
  return b + std::string(1, '\0');
}
std::string tag(const std::string& t) { return t + std::string(1, '\0'); }

// Every field the server may send, with values that tell them apart.
const Pairs everyField = {
    {'S', "ERROR"},       {'V', "ERROR"},       {'C', "23503"},       {'M', "the message"},
    {'D', "the detail"},  {'H', "the hint"},    {'P', "3"},           {'p', "5"},
    {'q', "inner query"}, {'W', "the context"}, {'s', "the schema"},  {'t', "the table"},
    {'c', "the column"},  {'d', "the type"},    {'n', "the constraint"},
    {'F', "file.c"},      {'L', "42"},          {'R', "function"},
};

class Diagnostics : public ConnTest {
 protected:
  void SetUp() override {
    host.offersDiagnostics = true;
    ConnTest::SetUp();
    db.conn = conn;
  }
  PGresult* exec(const std::string& sql, const std::string& response) {
    sock->queue(response);
    PGresult* result = plugin::PQexec(&db, conn, sql.c_str());
    results.push_back(result);
    return result;
  }
  void TearDown() override {
    for (PGresult* r : results) plugin::freePGresult(r);
    ConnTest::TearDown();
  }
  // What the host got, as (kind, bytes).
  std::vector<std::pair<int32_t, std::string>> got() const {
    std::vector<std::pair<int32_t, std::string>> out;
    for (const auto& d : host.diagnostics) out.push_back({d.kind, d.bytes});
    return out;
  }
  plugin::DBDatabase db{};
  std::vector<PGresult*> results;
};

using Got = std::vector<std::pair<int32_t, std::string>>;

class Diagnostics3 : public Diagnostics {
 protected:
  void SetUp() override {
    Diagnostics::SetUp();
    conn->protocol3 = 1;
  }
};

using proto3test::complete;
using proto3test::dataRow;
using proto3test::fields;
using proto3test::ready;
using proto3test::rowDescription;

TEST_F(Diagnostics3, SeveralNoticesInOrderAndTheLastTextForTheHostClass) {
  const Pairs n1 = {{'S', "NOTICE"}, {'C', "00000"}, {'M', "n1"}};
  const Pairs w2 = {{'S', "WARNING"}, {'C', "01000"}, {'M', "w2"}};
  const Pairs n3 = {{'S', "NOTICE"}, {'C', "00000"}, {'M', "n3"}, {'W', "PL/pgSQL function"}};
  exec("do $$ begin end $$",
       fields('N', n1) + fields('N', w2) + fields('N', n3) + complete("DO") + ready());
  EXPECT_EQ(got(), (Got{{'N', body(n1)}, {'N', body(w2)}, {'N', body(n3)}, {'C', tag("DO")}}));
  EXPECT_EQ(db.errorCode, 1005);
  EXPECT_STREQ(conn->message, "NOTICE:  n3\n");
}

TEST_F(Diagnostics3, NoticesBetweenRowsKeepTheirPlace) {
  const Pairs n = {{'S', "NOTICE"}, {'M', "between"}};
  PGresult* r = exec("select n", rowDescription({{"n", 23, 4}}) + dataRow({"1"}) + fields('N', n) +
                                     dataRow({"2"}) + complete("SELECT 2") + ready());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rowCount, 2);
  EXPECT_EQ(got(), (Got{{'N', body(n)}, {'C', tag("SELECT 2")}}));
}

TEST_F(Diagnostics3, EveryErrorFieldAndALongTextArriveWhole) {
  exec("select 1", fields('E', everyField) + ready());
  EXPECT_EQ(got(), (Got{{'E', body(everyField)}}));
  EXPECT_EQ(db.errorCode, 1004);

  // 64 kB of detail: the host gets all of it, the host class its 4,095 bytes.
  host.diagnostics.clear();
  const std::string detail(65536, 'd');
  const Pairs longError = {{'S', "ERROR"}, {'C', "XX000"}, {'M', "long"}, {'D', detail}};
  exec("select 2", fields('E', longError) + ready());
  ASSERT_EQ(host.diagnostics.size(), 1u);
  EXPECT_EQ(host.diagnostics[0].bytes, body(longError));
  EXPECT_EQ(std::strlen(conn->message), 4095u);
}

TEST_F(Diagnostics3, SeveralStatementsGiveEveryTagInOrder) {
  PGresult* r = exec("insert into t values (1); update t set i = 2; delete from t",
                     complete("INSERT 0 1") + complete("UPDATE 2") + complete("DELETE 0") + ready());
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->commandStatus, "DELETE 0");
  EXPECT_EQ(got(), (Got{{'C', tag("INSERT 0 1")}, {'C', tag("UPDATE 2")}, {'C', tag("DELETE 0")}}));
}

// A text that went out on a live link whose answer broke off, wherever the
// cut falls (a tag already in, or rows), may or may not have done its work:
// the host is told so once. A request on a link already gone sent nothing.
TEST_F(Diagnostics3, AnAnswerCutAnywhereLeavesTheOutcomeUnknown) {
  const std::string response = complete("INSERT 0 1") + ready();
  for (size_t cut = 0; cut < response.size(); ++cut) {
    SCOPED_TRACE(cut);
    Diagnostics3::TearDown();
    Diagnostics3::SetUp();
    exec("insert into t values (1)", response.substr(0, cut));
    EXPECT_EQ(db.errorCode, 1000);
    Got unknown;
    for (const auto& d : got())
      if (d.first == plugin::diagnosticOutcomeUnknown) unknown.push_back(d);
    EXPECT_EQ(unknown, (Got{{plugin::diagnosticOutcomeUnknown, ""}}));

    host.diagnostics.clear();
    exec("insert into t values (2)", "");
    EXPECT_EQ(db.errorCode, 1000);
    EXPECT_TRUE(got().empty()) << "nothing went out, so nothing is unknown";
  }
}

// The server counts the position in the text it got, where the rewrite put an
// E before each plain literal; the host gets it counted in its own text.
TEST_F(Diagnostics3, ThePositionCountsInTheHostsOwnText) {
  const struct {
    const char* sql;
    const char* sentPosition;
    const char* ownPosition;
  } cases[] = {
      {"select 'a' +* 2", "13", "12"},          // after one literal
      {"select 'a', 'b' +* 2", "18", "16"},     // after two
      {"select +* 'a'", "8", "8"},              // before any
      {"select N'x' +* 2", "19", "13"},         // N'...' became NCHAR E'...'
      {"select 'é' +* 2", "13", "12"},          // counted in characters, not bytes
      {"select 1 +* 'a'", "13", "13"},          // on the added E: the quote after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    host.diagnostics.clear();
    exec(c.sql, fields('E', {{'S', "ERROR"}, {'M', "m"}, {'P', c.sentPosition}}) + ready());
    ASSERT_EQ(host.diagnostics.size(), 1u);
    EXPECT_EQ(host.diagnostics[0].bytes, body({{'S', "ERROR"}, {'M', "m"}, {'P', c.ownPosition}}));
  }
}

TEST_F(Diagnostics3, AHostWithoutTheRoutineGetsNothing) {
  host.offersDiagnostics = false;
  exec("select 1", fields('N', {{'S', "NOTICE"}, {'M', "n"}}) + complete("SET") + ready());
  EXPECT_TRUE(host.diagnostics.empty());
  EXPECT_STREQ(conn->message, "NOTICE:  n\n");
}

// The 1.0 path through pggate: each error and notice comes with its fields
// ahead of it ('y', its kind, the field body), and its old text after.
const std::string emptyAnswer("I\0", 2);
const std::string portal = msg('P', cstr("blank"));
std::string ahead(char kind, const Pairs& fs) { return "y" + std::string(1, kind) + body(fs); }

TEST_F(Diagnostics, OnePathZeroFieldsComeAheadOfEachTextAndTheTextsStay) {
  const Pairs n1 = {{'S', "NOTICE"}, {'M', "n1"}};
  const Pairs w2 = {{'S', "WARNING"}, {'M', "w2"}};
  exec("do $$ begin end $$", ahead('N', n1) + msg('N', cstr("NOTICE:  n1\n")) + ahead('N', w2) +
                                 msg('N', cstr("WARNING:  w2\n")) + portal +
                                 msg('C', cstr("DO")) + emptyAnswer);
  EXPECT_EQ(got(), (Got{{'N', body(n1)}, {'N', body(w2)}, {'C', tag("DO")}}));
  EXPECT_EQ(db.errorCode, 1005);
  EXPECT_STREQ(conn->message, "WARNING:  w2\n");

  // Every field and 64 kB of detail, then the error's old text.
  host.diagnostics.clear();
  Pairs longError = everyField;
  longError.push_back({'D', std::string(65536, 'd')});
  exec("select 1", ahead('E', longError) + msg('E', cstr("ERROR:  the message\n")) + emptyAnswer);
  EXPECT_EQ(got(), (Got{{'E', body(longError)}}));
  EXPECT_EQ(db.errorCode, 1004);
  EXPECT_STREQ(conn->message, "ERROR:  the message\n");
}

TEST_F(Diagnostics, OnePathNoticesBetweenRowsAndSeveralStatements) {
  const Pairs n = {{'S', "NOTICE"}, {'M', "between"}};
  PGresult* r = exec("select n", portal + "T" + description({{"n", 23, 4}}) + row({"1"}) +
                                     ahead('N', n) + msg('N', cstr("NOTICE:  between\n")) +
                                     row({"2"}) + msg('C', cstr("SELECT 2")) + emptyAnswer);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rowCount, 2);
  EXPECT_EQ(got(), (Got{{'N', body(n)}, {'C', tag("SELECT 2")}}));

  host.diagnostics.clear();
  exec("insert into t values (1); update t set i = 2",
       msg('C', cstr("INSERT 0 1")) + msg('C', cstr("UPDATE 2")) + emptyAnswer + emptyAnswer);
  EXPECT_EQ(got(), (Got{{'C', tag("INSERT 0 1")}, {'C', tag("UPDATE 2")}}));
}

// A server of protocol 1.0 itself sends texts alone: the host gets what the
// text says, its severity and message, and nothing is made up beyond that.
TEST_F(Diagnostics, OnePathTextsWithoutFieldsGiveSeverityAndMessage) {
  exec("select 1", msg('N', cstr("NOTICE:  plain\n")) + msg('E', cstr("no label here")) +
                       emptyAnswer);
  EXPECT_EQ(got(), (Got{{'N', body({{'S', "NOTICE"}, {'M', "plain"}})},
                        {'E', body({{'S', "ERROR"}, {'M', "no label here"}})}}));
}

// Malformed fields: a body cut off by a broken link fails as an unreadable
// text does, and the host gets no half record.
TEST_F(Diagnostics, OnePathCutFieldsFailAsAnUnreadableText) {
  exec("select 1", "yE" + std::string("SERR"));
  EXPECT_TRUE(host.diagnostics.empty());
  EXPECT_EQ(db.errorCode, 1002);
}

}  // namespace
