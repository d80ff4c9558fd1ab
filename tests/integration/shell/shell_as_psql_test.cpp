// pgshell beside psql (-X) on the same database: the same commands give the
// same bytes on standard output and standard error, through pggate and on the
// direct path. Each case is a run of -c commands, as a user types them.
#include <unistd.h>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellAsPsql : public ShellTest {
 protected:
  // psql straight to the server, as the reference.
  ShellResult psql(const std::vector<std::string>& commands) const {
    std::vector<std::string> args = {"-X", "-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort),
                                     "-U", env_.superuser, "-d", env_.database};
    for (const std::string& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return runProgram(env_.binDir + "/psql", args, "", {"PGOPTIONS", "PSQLRC", "LC_ALL=C.UTF-8"});
  }
  ShellResult pgshell(const std::vector<std::string>& commands) const {
    std::vector<std::string> args = connectArgs();
    for (const std::string& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return runShell(args);
  }
  void expectSameAsPsql(const std::vector<std::string>& commands) {
    ShellResult reference = psql(commands);
    ASSERT_NE(reference.status, 127) << "psql did not run: " << reference.err;
    // psql got in (2 is its status for no connection) and printed something.
    ASSERT_NE(reference.status, 2) << reference.err;
    ASSERT_FALSE(reference.out.empty()) << reference.err;
    ShellResult ours = pgshell(commands);
    EXPECT_EQ(ours.out, reference.out);
    EXPECT_EQ(ours.err, reference.err);
  }
  std::string table(const std::string& stem) const { return tableName(stem); }
};

// The three statements of the report: every notice with its level, each
// statement's tag, and an error in the default and the verbose form.
TEST_F(ShellAsPsql, NoticesTagsAndAnErrorInEachVerbosity) {
  const std::string w = table("words");
  expectSameAsPsql({
      "create table " + w + " (i int)",
      "do $$ begin raise notice 'n1'; raise warning 'w2'; raise notice 'n3'; end $$",
      "insert into " + w + " values (1), (2)",
      "update " + w + " set i = i + 1",
      "delete from " + w + " where false",
      "select 1/0",
      "\\set VERBOSITY verbose",
      "select 1/0",
      "\\set VERBOSITY terse",
      "select 1/0",
      "\\set VERBOSITY sqlstate",
      "select 1/0",
      "drop table " + w,
  });
}

// LINE and the caret under the user's own text (after a literal that the
// plugin sends rewritten), DETAIL and HINT, CONTEXT by SHOW_CONTEXT, the
// names under VERBOSITY verbose, and \errverbose after an error.
TEST_F(ShellAsPsql, ErrorFieldsAsPsqlLaysThemOut) {
  const std::string u = table("unique");
  expectSameAsPsql({
      "select 'a' +* 2",
      "select 1,\n  'x' || nosuch",
      "create table " + u + " (id int primary key)",
      "insert into " + u + " values (1)",
      "insert into " + u + " values (1)",
      "\\errverbose",
      "do $$ begin perform 1/0; end $$",
      "\\set SHOW_CONTEXT never",
      "do $$ begin perform 1/0; end $$",
      "\\set SHOW_CONTEXT always",
      "do $$ begin raise notice 'with context'; end $$",
      "\\set VERBOSITY verbose",
      "\\set SHOW_CONTEXT errors",
      "insert into " + u + " values (1)",
      "drop table " + u,
      "drop table if exists " + u,
  });
}

// Results of the everyday types in each form: numbers right-aligned by
// type (an int8 beyond 32 bits too), booleans as t and f, NULL and the empty
// string, a value of several lines with psql's + marks, rows without columns,
// and the echo of \x and \pset.
TEST_F(ShellAsPsql, TablesInEveryFormAndTheSettingsEcho) {
  const std::string select =
      "select 1 as i, 12345678901::int8 as big, 1.5::numeric as num, 2.5::float8 as f, "
      "'$1.00'::money as m, true as b, 'xy' as t, null::text as n, '' as e, "
      "E'one\\ntwo' as lines, date '2004-05-12' as d "
      "union all select 23, 5, 10, 0.25, '$2'::money, false, 'a', 'n', 'e', 'z', null "
      "order by 1";
  expectSameAsPsql({
      select,
      "select E'a\\nbb' as wide_header, 'z' as q, E'x\\ny' as last",
      "select 1 where false",
      "select;",
      "\\x",
      select,
      "select 1 where false",
      "\\x off",
      "\\pset format unaligned",
      select,
      "\\pset format csv",
      select,
      "\\pset format aligned",
      "\\pset null (null)",
      select,
      "\\pset tuples_only",
      select,
  });
}

// \echo and \warn with variables, quotes and -n, around the variables psql
// sets after each statement.
TEST_F(ShellAsPsql, EchoWarnAndTheVariablesAStatementSets) {
  expectSameAsPsql({
      "\\echo hello   world",
      "\\echo 'two  blanks' kept",
      "\\echo -n no line end",
      "\\echo",
      "\\warn careful",
      "select 1 as one union all select 2",
      "\\echo :ROW_COUNT :ERROR :SQLSTATE",
      "select 1/0",
      "\\echo :ROW_COUNT :ERROR :SQLSTATE :LAST_ERROR_SQLSTATE",
      "\\echo :LAST_ERROR_MESSAGE",
      "\\set v five",
      "\\echo :v",
  });
}

}  // namespace
}  // namespace shelltest
