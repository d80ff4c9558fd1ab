// The flow of a script beside psql (-X) on the same database: where a
// meta-command ends the statement being typed, the \if blocks, the query
// buffer's commands, variables in meta-commands, the transaction settings and
// the -c texts. Each case is one script on standard input (where neither
// program puts a location before its errors) or a run of -c texts; standard
// output, standard error and the exit status must match psql's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellFlowAsPsql : public ShellTest {
 protected:
  // Both read a start-up file only where a case says so (`home` and no -X).
  ShellResult psql(const std::vector<std::string>& args, const std::string& input,
                   const std::vector<EnvChange>& env) const {
    std::vector<std::string> all = {"-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort),
                                    "-U", env_.superuser, "-d", env_.database};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<EnvChange> changes = {"PGOPTIONS", "PSQLRC", "LC_ALL=C.UTF-8"};
    changes.insert(changes.end(), env.begin(), env.end());
    return runProgram(env_.binDir + "/psql", all, input, changes);
  }
  void expectSameAsPsql(const std::string& what, std::vector<std::string> args,
                        const std::string& input, const std::vector<EnvChange>& env = {},
                        bool startupFile = false) {
    SCOPED_TRACE(what);
    if (!startupFile) args.insert(args.begin(), "-X");
    ShellResult reference = psql(args, input, env);
    ASSERT_NE(reference.status, 127) << "psql did not run: " << reference.err;
    ASSERT_NE(reference.status, 2) << reference.err;
    ASSERT_FALSE(reference.out.empty() && reference.err.empty());
    std::vector<EnvChange> ours_env = {"PSQLRC"};
    ours_env.insert(ours_env.end(), env.begin(), env.end());
    ShellResult ours = runShell(connectArgs(args), input, ours_env);
    EXPECT_EQ(ours.out, reference.out);
    EXPECT_EQ(ours.err, reference.err);
    EXPECT_EQ(ours.status, reference.status);
  }
  struct Script {
    std::string what;
    std::string input;
  };
  void expectScriptsAsPsql(const std::vector<Script>& scripts) {
    for (const Script& script : scripts) expectSameAsPsql(script.what, {}, script.input);
  }
};

// A backslash command ends or leaves the statement where psql's lexer would,
// on any line; inside literals, quoted names, dollar quotes and comments a
// backslash is text.
TEST_F(ShellFlowAsPsql, MetaCommandsOnContinuationLines) {
  expectScriptsAsPsql({
      {"\\g on the next line", "select 1 as a\n\\g\nselect 2 as b \\g\n"},
      {"\\q on a continuation line quits", "select 1\n\\q\nselect 2;\n"},
      {"a command inside a statement leaves it open",
       "select 1 as x\n\\echo between\n+ 1;\n\\echo a \\echo b\n"},
      {"backslashes as text", "select '\\g' as q, \"?column?\" from (select 1) s(\"?column?\") "
                              "/* \\q */ -- \\q\n, $$\\r$$ as d;\n"},
      {"\\\\ goes back to SQL", "\\echo one \\\\ select 3 as c;\n"},
  });
}

// \if, \elif, \else and \endif: branches taken and skipped (nothing in a
// skipped branch runs or is filled in), nesting, and every misplaced one.
TEST_F(ShellFlowAsPsql, IfBlocksAsPsqlTakesThem) {
  expectScriptsAsPsql({
      {"branches",
       "\\set flag off\n"
       "\\if true\n\\echo if-taken\n\\elif true\n\\echo elif-skipped\n\\else\n\\echo else-skipped\n"
       "\\endif\n"
       "\\if :flag\n\\echo skipped :nosuch\nselect 1/0;\n\\q\n\\elif yes\n\\echo elif-taken\n"
       "\\if false\n\\echo nested-skipped\n\\else\n\\echo nested-else\n\\endif\n"
       "\\else\n\\echo else-skipped\n\\endif\n"
       "\\if 0\n\\if 1\n\\echo inside-a-skipped-block\n\\endif\n\\else\n\\echo outer-else\n"
       "\\endif\n"},
      {"errors",
       "\\elif true\n\\else\n\\endif\n"
       "\\if bogus\n\\echo bogus-taken\n\\else\n\\echo bogus-is-false\n\\endif\n"
       "\\if\n\\endif\n\\if 1 2\n\\endif\n"
       "\\if true\n\\else\n\\else\n\\elif true\n\\endif\n"
       "\\if on\n\\echo unclosed\n"},
  });
}

// \g, \gx and \gset take the query buffer (or send the last query again);
// \p shows it, \r clears it, \w writes it.
TEST_F(ShellFlowAsPsql, QueryBufferCommands) {
  TempDir dir;
  const std::string saved = dir.path() + "/saved.sql";
  expectScriptsAsPsql({
      {"\\g and \\gx", "select 1 as a, 'x' as b\n\\gx\n\\g\nselect 3 as c \\gx\n"},
      {"\\gset",
       "select 1 as a, 'x' as b \\gset\n\\echo :a :b\n"
       "select 5 as n, null::int as a \\gset p_\n\\echo :p_n :p_a\n"
       "select null::int as a \\gset\n\\echo :a\n"
       "select 1 where false \\gset\nselect 1 union select 2 \\gset\n"},
      {"\\p, \\r and \\w",
       "\\p\nselect 42\n\\p\n\\r\n\\p\nselect 7;\n\\p\nselect 8 as w\n\\w " + saved +
           "\n\\r\n\\i " + saved + "\n"},
      // Their words take variables and backquotes.
      {"variables and backquotes in their words",
       "\\set f " + saved + "\n\\set p pre_\nselect 1 as a \\g :f\nselect 2 as b \\gset :p\n"
       "\\echo :pre_b\nselect 3 as c\n\\w :f\n\\r\n\\i :f\nselect 5 as e \\g `echo " + saved +
           "`\nselect 6 as f \\g |`echo cat`\n"},
      // The file gets the result; `cat FILE` shows it. The pipe is read to its
      // end first: a command that leaves it unread races the writer to EPIPE.
      {"\\g to a file and a pipe",
       "select 9 as f \\g " + saved + "\nselect 10 as ten \\g | cat\n" +
           "select 1 \\g |cat >/dev/null; cat " + saved + "\n"},
  });
}

// Variables in meta-commands: :'v' and :"v" quoted as psql quotes them, a
// value with blanks or quotes one word; '...' with backslash escapes.
TEST_F(ShellFlowAsPsql, VariablesInMetaCommands) {
  expectScriptsAsPsql({
      {"quoting",
       "\\set v 'it''s \\\\ here'\n\\set w five\n\\set q \"it's\"\n"
       "\\echo :'v' :\"v\" :v\n\\echo :'w' :\"w\" :w ':w'\n\\echo :q :'q'\n"
       "\\echo 'tab\\there' 'oct\\101' 'hex\\x42'\n"
       "\\set both :w:w\n\\echo :both\n"
       "select :'w' as w, :'v' as v;\n"},
  });
}

// AUTOCOMMIT off opens a transaction before the first statement;
// ON_ERROR_ROLLBACK undoes a failed statement alone.
TEST_F(ShellFlowAsPsql, TransactionSettings) {
  const std::string a = tableName("autocommit"), r = tableName("errorrollback");
  expectScriptsAsPsql({
      {"AUTOCOMMIT off",
       "\\set AUTOCOMMIT off\ncreate table " + a + " (i int);\ninsert into " + a +
           " values (1);\nrollback;\nselect count(*) from " + a +
           "\n;\nrollback;\nvacuum;\n\\set AUTOCOMMIT on\n"},
      {"ON_ERROR_ROLLBACK",
       "create table " + r + " (i int);\n\\set ON_ERROR_ROLLBACK on\nbegin;\ninsert into " + r +
           " values (1);\nselect 1/0\n;\ninsert into " + r + " values (2);\ncommit;\n"
           "select count(*) from " + r + ";\n\\set ON_ERROR_ROLLBACK off\nbegin;\nselect 1/0\n;\n"
           "select 1\n;\nrollback;\ndrop table " + r + ";\n"},
  });
}

// One -c SQL text is one query to the server: one implicit transaction, up to
// the first statement that fails, no variables filled in; the exit status is
// the last -c text's.
TEST_F(ShellFlowAsPsql, CommandTextsAsOneQueryEach) {
  const std::string t = tableName("implicit");
  expectSameAsPsql("-c texts",
                   {"-c", "drop table if exists " + t + "; create table " + t + " (i int)", "-c",
                    "insert into " + t + " values (1); select 1/0; select 3", "-c",
                    "select count(*) from " + t, "-c", "select 1 as a; select 2 as b", "-c",
                    "\\set x 5", "-c", "\\echo :x \\\\ select 7", "-c",
                    "insert into " + t + " values (1); insert into " + t + " values (2)", "-c",
                    "select count(*) from " + t, "-c", "drop table " + t},
                   "");
  // A text that steers its transaction: BEGIN makes the implicit block its
  // own (open after the text), COMMIT and ROLLBACK end it with the server's
  // warning, savepoints and AND CHAIN are refused outside a block; what
  // stayed is counted at the end.
  const std::string ins = "insert into " + t + " values ";
  expectSameAsPsql(
      "-c texts with BEGIN and COMMIT",
      {"-c", "drop table if exists " + t + "; create table " + t + " (i int)", "-c",
       "begin; " + ins + "(1); commit; select 1/0", "-c",
       ins + "(2); begin; " + ins + "(3); select 1/0; commit", "-c",
       ins + "(4); commit; " + ins + "(5); select 1/0", "-c", ins + "(6); rollback", "-c",
       ins + "(7); savepoint a", "-c", ins + "(8); commit and chain", "-c",
       "select 1 as a; begin; " + ins + "(9); savepoint s; " + ins + "(10); rollback to s; commit",
       "-c", "vacuum " + t + "; select 1", "-c", "begin; " + ins + "(11)", "-c",
       "select string_agg(i::text, ',' order by i) as kept from " + t, "-c", "rollback", "-c",
       "drop table " + t},
      "");
  expectSameAsPsql("-e on a text of several statements",
                   {"-e", "-c", "select 1 as a;  select 2 as b", "-c", "select 1/0; select 3"}, "");
  expectSameAsPsql("-b on a text of several statements", {"-b", "-c", "select 1 as a; select 1/0"},
                   "");
  expectSameAsPsql("a failed last -c text", {"-c", "select 1", "-c", "select 1/0"}, "");
  expectSameAsPsql("a failed -c text before", {"-c", "select 1/0", "-c", "select 1"}, "");
}

// psql's options, alone and written together, with psql's output for each.
TEST_F(ShellFlowAsPsql, OptionsAsPsqlReadsThem) {
  TempDir dir;
  const std::string out = dir.path() + "/out.txt";
  const std::string rows = "select 1 as a, null as b union all select 3, 'x'";
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {{"-x", "-c", rows}, ""},
      {{"-P", "border=2", "-P", "null=N", "-c", rows}, ""},
      {{"-A", "-F", ",", "-R", ";", "-c", rows}, ""},
      {{"-Atc", rows}, ""},
      // -v of psql's settings: their values only (psql ends at the first it refuses).
      {{"-v", "ON_ERROR_STOP=", "-v", "ECHO=QUERIES", "-c", "\\echo :ON_ERROR_STOP :ECHO"}, ""},
      {{"-v", "ECHO=bogus", "-v", "FETCH_COUNT=x", "-c", "select 1"}, ""},
      {{"-qAtc", "select 6"}, ""},
      {{"--expanded", "--pset=null=(none)", "--command", rows}, ""},
      // One transaction around every -c: a failure leaves the rest refused.
      {{"-1", "-c", "select 1 as a", "-c", "select 1/0", "-c", "select 2 as b"}, ""},
      {{"-1", "-v", "ON_ERROR_STOP=1", "-c", "select 1 as a", "-c", "select 1/0", "-c", "select 2"},
       ""},
      // The echo of lines, queries and failed queries.
      {{"-a"}, "select 1 as a;\nselect 1/0;\n\\echo done\n"},
      {{"-e"}, "select 1 as a;\nselect 1/0;\n\\echo done\n"},
      {{"-b"}, "select 1 as a;\nselect 1/0;\n\\echo done\n"},
      {{"-e", "-c", "select 1 as x"}, ""},
      {{"-b", "-c", "select 1/0"}, ""},
      // Single step reads its answers from standard input; single line ends at the line end.
      {{"-s"}, "select 1 as a;\n\nselect 2 as b;\nx\nselect 3 as c;\n\n"},
      {{"-S"}, "select 1 as a\nselect (1\n) as c\n"},
      // Results to the file; \echo still to standard output.
      {{"-o", out, "-c", "select 1", "-c", "\\echo echo"}, "select 2;\n\\echo done\n"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    expectSameAsPsql(what, c.args, c.input);
  }
}

// psql's own messages on standard input, where no place goes before them (a
// script's are in the corpus): an unknown command without the terminal's hint,
// file errors in the system's words.
TEST_F(ShellFlowAsPsql, OwnMessagesWithoutAPlace) {
  expectScriptsAsPsql({
      {"messages",
       "\\nosuch\n\\unset\n\\x maybe\n\\timing maybe\n\\i /nonexistent-folder/a.sql\n"
       "\\o /nonexistent-folder/b\nselect 1 \\g /nonexistent-folder/c\nselect 1/0;\n\\echo on\n"},
  });
  expectSameAsPsql("an unknown command in the last -c", {"-c", "select 1", "-c", "\\nosuch"}, "");
  expectSameAsPsql("-f of no file", {"-f", "/nonexistent-folder/d.sql", "-c", "select 2"}, "");
}

// The commands on pgshell's own process and its files: \ir finds a file
// beside the one being run, \include and \include_relative as \i and \ir,
// \cd, \setenv and \getenv, \! with the line as written, \o |COMMAND.
TEST_F(ShellFlowAsPsql, FilesFoldersAndTheEnvironment) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0700), 0);
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  write(dir.path() + "/sub/beside.sql", "\\echo beside\nselect 1/0;\n");
  write(dir.path() + "/sub/outer.sql", "\\ir beside.sql\n\\include_relative beside.sql\n");
  expectScriptsAsPsql({
      {"files and folders",
       "\\i " + dir.path() + "/sub/outer.sql\n\\include " + dir.path() +
           "/sub/beside.sql\n\\ir\n\\cd " + dir.path() + "\n\\ir sub/beside.sql\n"
           "\\cd /nonexistent-folder\n"},
      {"the environment and the shell",
       "\\setenv PGSHELL_TEST_VALUE 'a b'\n\\getenv v PGSHELL_TEST_VALUE\n\\echo [:v]\n"
       "\\setenv PGSHELL_TEST_VALUE\n\\getenv v PGSHELL_TEST_VALUE\n\\echo [:v]\n"
       "\\getenv v\n\\setenv\n\\! echo from the shell :v 'q'\n\\! exit 3\n\\echo after\n"},
      {"\\o to a command",
       "\\o | sed 's/^/piped: /'\nselect 1 as one;\n\\echo on stdout\n\\qecho to the pipe\n"
       "\\o\nselect 2 as two;\n"},
  });
}

// \prompt reads its answer where psql reads it: in a file from standard input
// (the text on standard output), else the terminal or, with none, the input
// (the text on standard error). Each run here has no terminal of its own.
TEST_F(ShellFlowAsPsql, PromptReadsWherePsqlReads) {
  TempDir dir;
  const std::string script = dir.path() + "/prompt.sql";
  std::ofstream(script) << "\\prompt 'name? ' nm\n\\echo [:nm]\n\\prompt bad-name\n"
                           "\\prompt last\n\\echo [:last]\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {{"-f", script}, "Ann\nBob\n"},
      {{}, "\\prompt 'txt ' nm\nAda\n\\echo [:nm]\n\\prompt nm2\n\\echo [:nm2]\n"},
      {{"-c", "\\prompt 'txt ' nm", "-c", "\\echo [:nm]"}, "Grace\n"},
  };
  const std::vector<EnvChange> env = {"PGOPTIONS", "PSQLRC", "LC_ALL=C.UTF-8"};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-X", "-h", "127.0.0.1", "-p",
                                     std::to_string(env_.upstreamPort), "-U", env_.superuser,
                                     "-d", env_.database};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.input);
    std::vector<std::string> psqlArgs = {"-w", env_.binDir + "/psql"};
    psqlArgs.insert(psqlArgs.end(), args.begin(), args.end());
    ShellResult reference = runProgram("/usr/bin/setsid", psqlArgs, c.input, env);
    ASSERT_NE(reference.status, 127) << reference.err;
    std::vector<std::string> ourArgs = {"-w", PGSHELL_BIN};
    ourArgs.insert(ourArgs.end(), args.begin(), args.end());
    ShellResult ours = runProgram("/usr/bin/setsid", ourArgs, c.input, env);
    EXPECT_EQ(ours.out, reference.out);
    EXPECT_EQ(ours.err, reference.err);
    EXPECT_EQ(ours.status, reference.status);
  }
}

// While \o sends results to a file: \echo, the settings' echo and \conninfo
// still write to standard output, \qecho, tags and describe tables to the file.
TEST_F(ShellFlowAsPsql, WhereEachCommandWritesUnderO) {
  TempDir dir;
  const std::string file = dir.path() + "/results.txt";
  const std::string script = "\\o " + file +
                             "\nselect 1 as one;\n\\echo to stdout\n\\qecho to the results\n"
                             "\\warn to stderr\n\\pset border 2\n\\x\n\\t\nselect 2 as two;\n"
                             "\\x\n\\t\n\\encoding\n\\p\n\\d pg_am\n\\sf abs(int)\n"
                             "\\timing on\n\\timing off\ncreate temp table t (i int);\n"
                             "\\o\n\\qecho back on stdout\nselect 3 as three;\n";
  auto readFile = [&file] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  ShellResult reference = psql({"-X"}, script, {});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string referenceFile = readFile();
  ASSERT_FALSE(referenceFile.empty());
  std::remove(file.c_str());
  ShellResult ours = runShell(connectArgs({"-X"}), script, {"PSQLRC"});
  EXPECT_EQ(ours.out, reference.out);
  EXPECT_EQ(ours.err, reference.err);
  EXPECT_EQ(ours.status, reference.status);
  EXPECT_EQ(readFile(), referenceFile);
}

// A connection that fails, at the start and in \\c, in libpq's words: nothing
// listening (the address tried and the system's reason), no socket, a server
// that refuses the login; a script's failed \\c drops the connection and a
// file or standard input stops there with 2, as psql's.
TEST_F(ShellFlowAsPsql, ConnectionFailuresInLibpqsWords) {
  const std::string port = std::to_string(env_.upstreamPort);
  const std::string reconnect = "\\c nosuch_database_xyz - 127.0.0.1 " + port;
  struct Case {
    std::vector<std::string> args;  // the whole command line, the same for both
    std::string input;
  };
  const std::vector<std::string> server = {"-h", "127.0.0.1", "-p", port, "-U", env_.superuser};
  auto on = [&server](std::vector<std::string> more) {
    more.insert(more.begin(), server.begin(), server.end());
    return more;
  };
  const Case cases[] = {
      {{"-h", "127.0.0.1", "-p", "1", "-d", "x", "-U", "x", "-c", "select 1"}, ""},
      {{"-h", "localhost", "-p", "1", "-d", "x", "-U", "x", "-c", "select 1"}, ""},
      {{"-h", "/nonexistent-folder", "-p", "5432", "-d", "x", "-U", "x", "-c", "select 1"}, ""},
      {on({"-d", "nosuch_database_xyz", "-c", "select 1"}), ""},
      {{"-h", "127.0.0.1", "-p", port, "-U", env_.pwUser, "-d", env_.database, "-w", "-c",
        "select 1"},
       ""},
      {on({"-d", env_.database, "-c", reconnect, "-c", "\\echo after", "-c", "select 1", "-c",
           "\\echo end"}),
       ""},
      {on({"-d", env_.database}), reconnect + "\n\\echo not reached\nselect 1;\n"},
  };
  const std::vector<EnvChange> env = {"PGOPTIONS", "PSQLRC", "PGPASSWORD",
                                      "PGPASSFILE=/nonexistent-folder/pgpass", "LC_ALL=C.UTF-8"};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-X");
    std::string what;
    for (const std::string& a : args) what += a + " ";
    SCOPED_TRACE(what);
    ShellResult reference = runProgram(env_.binDir + "/psql", args, c.input, env);
    ASSERT_NE(reference.status, 127) << "psql did not run: " << reference.err;
    ASSERT_FALSE(reference.err.empty());
    ShellResult ours = runProgram(PGSHELL_BIN, args, c.input, env);
    EXPECT_EQ(ours.out, reference.out);
    EXPECT_EQ(ours.err, reference.err);
    EXPECT_EQ(ours.status, reference.status);
  }
}

// ~/.psqlrc, the one for the server's major release, and $PSQLRC, unless -X.
TEST_F(ShellFlowAsPsql, StartupFileUnlessX) {
  TempDir home;
  auto write = [](const std::string& path, const char* text) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
  };
  write(home.path() + "/.psqlrc", "\\echo from psqlrc\n\\pset null NULL\n\\set x 1\n");
  write(home.path() + "/other", "\\echo from PSQLRC\n\\set x 3\n");
  const std::vector<std::string> args = {"-c", "\\echo :x", "-c", "select null as n"};
  const EnvChange inHome = "HOME=" + home.path();
  expectSameAsPsql("~/.psqlrc", args, "", {inHome}, true);
  expectSameAsPsql("-X", args, "", {inHome}, false);
  expectSameAsPsql("$PSQLRC", args, "", {inHome, "PSQLRC=" + home.path() + "/other"}, true);
  const std::string major =
      valueOf("select current_setting('server_version_num')::int / 10000");
  ASSERT_FALSE(major.empty());
  write(home.path() + "/.psqlrc-" + major, "\\echo from the psqlrc of the major\n\\set x 2\n");
  expectSameAsPsql("~/.psqlrc-MAJOR", args, "", {inHome}, true);
}

// \gdesc never runs what it describes: statements it cannot describe without
// running them are refused with a clear error, the table keeps its rows and
// no transaction or savepoint is left behind (the later select still works).
TEST_F(ShellTest, GdescRefusesWhatOnlyRunningCouldDescribe) {
  const std::string t = tableName("gdesc");
  setup({"create table " + t + " (n integer)", "insert into " + t + " values (1)"});
  struct Case {
    std::string query;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"insert into " + t + " values (2) returning n",
       "\\gdesc: only a query (SELECT, VALUES, TABLE or WITH) can be described without running it"},
      {"delete from " + t + " returning n", "\\gdesc: only a query"},
      {"with d as (delete from " + t + " returning n) select * from d",
       "ERROR:  views must not contain data-modifying statements in WITH"},
      {"select 1 as a, 2 as a", "ERROR:  column \"a\" specified more than once"},
  };
  for (const Case& c : cases) {
    for (const std::string& around : {std::string(), std::string("begin;\n")}) {
      SCOPED_TRACE(around + c.query);
      const std::string script =
          around + c.query + " \\gdesc\nselect count(*) from " + t + ";\n";
      ShellResult result = runShell(connectArgs({"-X", "-q"}), script, {"PSQLRC"});
      EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
      EXPECT_NE(result.out.find("     1\n(1 row)"), std::string::npos) << result.out;
    }
  }
  EXPECT_EQ(valueOf("select count(*) from " + t), "1");
}

}  // namespace
}  // namespace shelltest
