// The server's words through the C++ API, from a peer that speaks as pggate
// does to a client that asked for the fields: Error's fields, every notice in
// order (and the callback as each arrives), each statement's tag and row
// count, DatabaseError carrying the SQLSTATE; the host class's code and text
// stay what they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pghost.h"
#include "plugin_fixture.h"
#include "scripted_peer.h"

namespace pghost {
namespace {

using testing::completion;
using testing::errorMessage;
using testing::noticeMessage;
using testing::portal;
using testing::rowDescription;
using testing::ScriptedPeer;
using testing::textRow;
using Pairs = std::vector<std::pair<char, std::string>>;

// pggate's fields ahead of an error or notice.
std::string fieldsAhead(char kind, const Pairs& fs) {
  // Builds 'y', the kind byte, then for each field its one-letter code, its value and a zero byte;
  // a last zero, standing where the next code would be, ends the list. Kind N with {'S', "NOTICE"}
  // and {'M', "n1"} gives yN, SNOTICE, zero, Mn1, zero, zero. The zeros are built as one-character
  // strings because appending the literal "\0" would add nothing.
  std::string b = "y" + std::string(1, kind);
  for (const auto& [code, value] : fs) b += std::string(1, code) + value + std::string(1, '\0');
  return b + std::string(1, '\0');
}

// Adds nothing to its base, which loads the plugin and connects to the peer; it gives these tests
// their own suite name.
class DiagnosticsApi : public testing::PluginAgainstPeer {};

TEST_F(DiagnosticsApi, AnErrorCarriesEveryFieldAndTheOldText) {
  // This text has the "ERROR:  " prefix and a newline that the 'M' field lacks, so the checks on
  // text and on message can tell which of the two sources each came from.
  const std::string oldText = "ERROR:  insert or update on table \"child\" violates foreign key\n";
  const std::string detail(65536, 'k');   // a 64 kB detail comes whole
  const Pairs fields = {{'S', "ERROR"},       {'V', "ERROR"},      {'C', "23503"},
                        {'M', "insert or update on table \"child\" violates foreign key"},
                        {'D', detail},        {'H', "a hint"},     {'P', "8"},
                        {'W', "a context"},   {'s', "public"},     {'t', "child"},
                        {'c', "p"},           {'d', "int4"},       {'n', "child_p_fkey"},
                        {'F', "ri_triggers.c"}, {'L', "2608"},     {'R', "ri_ReportViolation"}};
  // The fields go out ahead of the plain 'E' message they describe, and both belong to one
  // failure.
  const std::string reply = fieldsAhead('E', fields) + errorMessage(oldText);
  // The step is there twice because the statement runs twice, once returning false and once
  // throwing; the peer uses up one step for each query.
  ScriptedPeer peer({{"insert into child values (9)", reply}, {"insert into child values (9)", reply}});
  Database db = connected(peer);
  EXPECT_FALSE(db.execute("insert into child values (9)"));
  Error e = db.error();
  EXPECT_EQ(e.code, errorCodeServerError);
  EXPECT_EQ(e.text, oldText);   // the host class's text, as it always was
  EXPECT_EQ(e.severity, "ERROR");
  EXPECT_EQ(e.severityNonLocalized, "ERROR");
  EXPECT_EQ(e.sqlstate, "23503");
  EXPECT_EQ(e.message, "insert or update on table \"child\" violates foreign key");
  EXPECT_EQ(e.detail, detail);
  EXPECT_EQ(e.hint, "a hint");
  // The position was sent as the text "8" and is read as a number, while the source line further
  // down stays text.
  EXPECT_EQ(e.position, 8);
  EXPECT_EQ(e.context, "a context");
  EXPECT_EQ(e.schemaName, "public");
  EXPECT_EQ(e.tableName, "child");
  EXPECT_EQ(e.columnName, "p");
  EXPECT_EQ(e.dataTypeName, "int4");
  EXPECT_EQ(e.constraintName, "child_p_fkey");
  EXPECT_EQ(e.sourceFile, "ri_triggers.c");
  EXPECT_EQ(e.sourceLine, "2608");
  EXPECT_EQ(e.sourceFunction, "ri_ReportViolation");

  // The throwing style carries the same.
  db.setThrowOnError(true);
  try {
    static_cast<void>(db.execute("insert into child values (9)"));
    // Reached only if execute returned; without it a call that does not throw would skip the catch
    // block and the test would pass.
    ADD_FAILURE() << "no DatabaseError";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.sqlstate(), "23503");
    EXPECT_EQ(error.error().constraintName, "child_p_fkey");
  }
  // The close has to come before the join: the peer's thread reads on until the client is gone, so
  // joining first would wait out its patience.
  db.close();
  peer.join();
  EXPECT_EQ(peer.spare, "string_literals=standard diagnostics")
      << "the plugin asks for the fields when the host takes them";
}

TEST_F(DiagnosticsApi, EveryNoticeInOrderAndTheCallbackAsEachArrives) {
  // Three notices, each as fields and then text, with a different severity in the middle so that a
  // swapped or dropped one shows.
  const std::string reply = fieldsAhead('N', {{'S', "NOTICE"}, {'M', "n1"}}) + noticeMessage("NOTICE:  n1\n") +
                            fieldsAhead('N', {{'S', "WARNING"}, {'M', "w2"}}) + noticeMessage("WARNING:  w2\n") +
                            fieldsAhead('N', {{'S', "NOTICE"}, {'M', "n3"}}) + noticeMessage("NOTICE:  n3\n") +
                            portal() + completion("DO");
  ScriptedPeer peer({{"do $$ begin end $$", reply}, {"select 1", reply}});
  Database db = connected(peer);
  std::vector<std::string> heard;
  // The callback holds heard by reference, so heard has to live for as long as notices can arrive.
  db.setNoticeCallback([&heard](const Diagnostic& d) { heard.push_back(d.severity + ":" + d.message); });
  EXPECT_TRUE(db.execute("do $$ begin end $$"));
  // An ASSERT, because the next lines index into the list.
  ASSERT_EQ(db.notices().size(), 3u);
  EXPECT_EQ(db.notices()[1].severity, "WARNING");
  EXPECT_EQ(db.notices()[1].message, "w2");
  EXPECT_EQ(heard, (std::vector<std::string>{"NOTICE:n1", "WARNING:w2", "NOTICE:n3"}));
  EXPECT_EQ(db.errorMessage(), "NOTICE:  n3\n");   // the host class keeps the last text
  EXPECT_EQ(db.commandTag(), "DO");
  // The tag "DO" carries no number, which is reported as no count rather than as 0.
  EXPECT_EQ(db.affectedRows(), std::nullopt);
  // A notice alone is no failure; error() then shows its fields.
  EXPECT_TRUE(db.error().isNotice());
  EXPECT_EQ(db.error().message, "n3");
  db.close();
  peer.join();
}

TEST_F(DiagnosticsApi, TagsAndRowCountsOfEachStatementAndOfARecordSet) {
  // The first text holds two statements and so gets two completions, one tag for each; the later
  // steps answer one statement each.
  ScriptedPeer peer({
      {"insert into w values (1), (2); update w set i = i + 1",
       portal() + completion("INSERT 0 2") + completion("UPDATE 2")},
      {"select i from w", portal() + rowDescription({{"i", 23, 4}}) + textRow({"2"}) + textRow({"3"}) +
                              completion("SELECT 2")},
      {"delete from w where false", portal() + completion("DELETE 0")},
  });
  Database db = connected(peer);
  EXPECT_TRUE(db.execute("insert into w values (1), (2); update w set i = i + 1"));
  EXPECT_EQ(db.commandTags(), (std::vector<std::string>{"INSERT 0 2", "UPDATE 2"}));
  EXPECT_EQ(db.affectedRows(), 2);
  auto rows = db.select("select i from w");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->commandTag(), "SELECT 2");
  EXPECT_EQ(rows->affectedRows(), 2);
  EXPECT_TRUE(db.execute("delete from w where false"));
  // The count is 0 and not empty: "DELETE 0" does carry a number, unlike "DO" in the test above.
  EXPECT_EQ(db.affectedRows(), 0);
  EXPECT_TRUE(db.notices().empty());   // each request starts afresh
  EXPECT_EQ(rows->commandTag(), "SELECT 2");   // a record set keeps its own
  rows.reset();
  db.close();
  peer.join();
}

// The count is the tag's last number: "INSERT 16384 1" gives 1, not 16384. The command word counts
// too, since "SET 5" gives none although it ends in a digit, and "UPDATE x" gives none because x
// is no number.
TEST(AffectedRows, ReadAsLibpqReadsTheTag) {
  const struct {
    const char* tag;
    std::optional<int64_t> rows;
  } cases[] = {
      {"INSERT 0 2", 2}, {"INSERT 16384 1", 1}, {"UPDATE 0", 0}, {"DELETE 12", 12},
      {"MERGE 3", 3},    {"SELECT 7", 7},      {"FETCH 1", 1},  {"MOVE 4", 4},
      {"COPY 9", 9},     {"CREATE TABLE", std::nullopt},          {"BEGIN", std::nullopt},
      {"", std::nullopt}, {"UPDATE x", std::nullopt},             {"SET 5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(affectedRowsOf(c.tag), c.rows) << c.tag;
}

}  // namespace
}  // namespace pghost
