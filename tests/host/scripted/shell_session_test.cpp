// pgshell's session on the real plugin against a scripted peer, no server
// and no terminal: rows come from the cursor as they are written, variables
// reach the server substituted, a server error shows alone, and commands
// are refused with a reason.
#include <gtest/gtest.h>

#include "host/pghost.h"
#include "plugin_fixture.h"
#include "scripted_peer.h"
#include "shell/result_writer.h"
#include "shell/session.h"

namespace pghost {
namespace {

using namespace testing;

// Drives a pgshell session directly and judges it by the outcome of each input line. A scripted
// query goes from run through the plugin to the peer, which answers with prepared messages and
// records the queries it got and any mismatch; the test reads those records only after join. The
// second case hands the session an empty database object, and the completion test needs no session
// at all, only the static command table.
class ShellSession : public testing::PluginAgainstPeer {};

TEST_F(ShellSession, RowsStreamVariablesSubstituteErrorsStandAlone) {
  std::string rows = portal() + rowDescription({{"id", 23, 4}, {"name", 25, -1}}) + textRow({"1", "ann"}) +
                     textRow({"2", std::nullopt}) + completion("SELECT");
  ScriptedPeer peer({{"select id, name from people where id < 3", rows},
                     {"select nosuch", errorMessage("ERROR:  column \"nosuch\" does not exist\n")}});
  {
    pgshell::Session session(*runtime, connected(peer), pgshell::ConnectionInfo{"127.0.0.1", peer.port(), "shop", "ann",
                                                                             "object", {}});
    EXPECT_TRUE(session.run("\\set limit 3").ok);
    pgshell::Outcome outcome = session.run("select id, name from people where id < :limit");
    ASSERT_TRUE(outcome.ok) << outcome.errorMessage.value_or("");
    ASSERT_TRUE(outcome.table);
    EXPECT_TRUE(outcome.table->rows.empty()) << "the rows stay in the cursor until written";
    ASSERT_TRUE(outcome.table->source);
    pgshell::PrintOptions options;
    options.nullText = "-";
    std::string text;
    pgshell::writeUnaligned(*outcome.table, options, [&](std::string_view piece) { text += piece; });
    EXPECT_EQ(text, "id|name\n1|ann\n2|-\n(2 rows)\n");
    EXPECT_EQ(session.lastResultColumns(), (std::vector<std::string>{"id", "name"}));

    pgshell::Outcome failed = session.run("select nosuch");
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.table) << "a failed query shows its error alone";
    EXPECT_NE(failed.errorMessage.value_or("").find("nosuch"), std::string::npos);

    pgshell::Outcome unknown = session.run("\\nosuch");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.clientError.value_or(""), "invalid command \\nosuch");
    pgshell::Outcome edit = session.run("\\edit 5 name=x");
    EXPECT_FALSE(edit.ok) << "row 5 was never shown";
  }
  peer.join();
  EXPECT_TRUE(peer.mismatches.empty()) << peer.mismatches.front();
  ASSERT_GE(peer.queries.size(), 1u);
  EXPECT_EQ(peer.queries[0], "select id, name from people where id < 3");
}

// A text that went out on a live link whose answer never came: a COMMIT, or a
// change outside a transaction, may or may not have been committed, and the
// session and the API say so; inside a transaction the server rolls it back,
// and a request on a link already gone sent nothing: neither is unknown.
TEST_F(ShellSession, AnAnswerLostAfterTheTextWentOutIsAnUnknownOutcome) {
  const std::string begun = portal() + completion("BEGIN");
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> commands;   // the last one loses its answer
    bool unknown;
    const char* says;
  } cases[] = {
      {"a change outside a transaction",
       {{"insert into t values (1)", "", Step::After::close}},
       {"insert into t values (1)"},
       true,
       "the connection was lost before the server answered; the statement may or may not have "
       "been committed"},
      {"a commit",
       {{"begin", begun}, {"commit", "", Step::After::close}},
       {"begin", "commit"},
       true,
       "the connection was lost before the server answered COMMIT; it may or may not have been "
       "committed"},
      {"a change inside a transaction",
       {{"begin", begun}, {"update t set a = 1", "", Step::After::close}},
       {"begin", "update t set a = 1"},
       true,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.steps);
    Database db = connected(peer);
    {
      pgshell::Session session(*runtime, db, pgshell::ConnectionInfo{"127.0.0.1", peer.port(), "shop",
                                                                     "ann", "object", {}});
      pgshell::Outcome outcome;
      for (const std::string& command : c.commands) outcome = session.run(command);
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(db.error().outcomeUnknown, c.unknown);
      const std::string message = outcome.errorMessage.value_or("");
      if (c.says != nullptr) {
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
      } else {
        EXPECT_EQ(message.find("may or may not"), std::string::npos) << message;
      }
      // The link is gone now: the next request sends nothing, and that is known.
      EXPECT_FALSE(session.run("select 1").ok);
      EXPECT_EQ(db.errorCode(), errorCodeBackendClosed);
      EXPECT_FALSE(db.error().outcomeUnknown);
    }
    db.close();
    peer.join();
  }
}

TEST_F(ShellSession, CommandsThatNeedNoConnectionWorkWithoutOne) {
  pgshell::Session session(*runtime, Database(), pgshell::ConnectionInfo{"127.0.0.1", 1, "shop", "ann", "object", {}});
  EXPECT_TRUE(session.run("\\?").ok);
  EXPECT_TRUE(session.run("\\pset null (none)").ok);
  pgshell::Outcome sql = session.run("select 1");
  EXPECT_FALSE(sql.ok);
  EXPECT_NE(sql.errorMessage.value_or("").find("not connected"), std::string::npos);
  EXPECT_FALSE(session.run("\\dt").ok);
}

// Tab completion reads each command's arguments from the command table: every
// command there has a row, and the rows give what the commands take.
TEST(ShellCommandTable, CompletionComesFromTheTable) {
  using Kind = pgshell::CompletionRequest::Kind;
  std::vector<pgshell::CommandCompletion> commands = pgshell::Session::commandCompletions();
  EXPECT_EQ(commands.size(), pgshell::Session::metaCommandNames().size());
  const std::pair<const char*, Kind> cases[] = {
      {"\\d ", Kind::Table},         {"\\di ", Kind::Table},        {"\\dt ", Kind::Table},
      {"\\insert t co", Kind::InsertColumn}, {"\\edit 0 co", Kind::EditColumn},
      {"\\exec select * from ", Kind::Table}, {"\\datasource open ", Kind::DataSourceName},
      {"\\pset null ", Kind::None},  {"\\c ", Kind::None},
  };
  for (const auto& [input, kind] : cases) EXPECT_EQ(pgshell::completionFor(input, commands).kind, kind) << input;
  const std::pair<const char*, std::vector<std::string>> words[] = {
      {"\\x ", {"on", "off", "auto"}},
      {"\\t ", {"on", "off"}},
      {"\\timing ", {"on", "off"}},
      {"\\datasource ", {"new", "list", "open"}},
      {"\\pset ",
       {"format", "border", "title", "tableattr", "footer", "null", "fieldsep", "fieldsep_zero",
        "recordsep", "recordsep_zero", "csv_fieldsep", "columns", "expanded", "linestyle",
        "numericlocale", "pager", "pager_min_lines", "tuples_only", "unicode_border_linestyle",
        "unicode_column_linestyle", "unicode_header_linestyle"}},
      {"\\pset format ",
       {"aligned", "unaligned", "csv", "wrapped", "json", "html", "asciidoc", "latex",
        "latex-longtable", "troff-ms"}},
      {"\\pset border ", {"0", "1", "2"}},
      {"\\pset pager ", {"on", "off", "always"}},
      {"\\pset linestyle ", {"ascii", "old-ascii", "unicode"}},
  };
  for (const auto& [input, expected] : words) EXPECT_EQ(pgshell::completionFor(input, commands).words, expected) << input;
}

}  // namespace
}  // namespace pghost
