// COPY in pgshell beside psql, on both paths: a plain pg_dump file of a table
// with awkward values restores through `pgshell -f` to the same bytes, COPY
// and \copy in a script print what psql prints and write the files psql writes.
#include <fstream>
#include <sstream>

#include "tests/integration/matrix/matrix_server.h"
#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

// Binary mode keeps line ends and zero bytes as they are on disk, which the byte comparisons rest
// on. A file that cannot be opened reads as an empty string, with no error raised.
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces what the file held. The stream is flushed and closed on return, so a program started
// next reads the whole text.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

class ShellCopy : public ShellTest {
 protected:
  // psql and pg_dump as the fixture's superuser on the server itself.
  std::vector<std::string> libpqArgs(const std::string& database) const {
    // -X skips the startup file, so a user's own settings cannot change the output being compared.
    return {"-X", "-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort), "-U", env_.superuser,
            "-d", database};
  }
  // Uses EXPECT because a fatal assertion can only stand in a function returning void. After a
  // failure the test goes on with whatever was printed.
  std::string psqlOutput(const std::string& database, const std::string& sql) {
    std::vector<std::string> args = libpqArgs(database);
    args.insert(args.end(), {"-c", sql});
    ShellResult r = runProgram(env_.binDir + "/psql", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // Each call is a psql process and session of its own, so its statement is committed before the
  // next call starts. CREATE DATABASE and DROP DATABASE need this, as they cannot run inside a
  // transaction block.
  void psqlRun(const std::string& sql) { psqlOutput(env_.database, sql); }
  std::vector<std::string> shellArgs(const std::string& database, std::vector<std::string> more) {
    std::vector<std::string> args = {"-X", "-h", env_.gatewayHost, "-p",
                                     std::to_string(env_.gatewayPort), "-U", env_.superuser,
                                     "-d", database};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};
// The restore into another release connects straight to that server.
class ShellCopyDirect : public ShellCopy {};

// The dump is read from the source server, restored by pgshell into an empty database, and then
// both tables are read back by the same psql, so only the restore can make them differ.
TEST_F(ShellCopy, APlainDumpRestoresToTheSameBytes) {
  const std::string table = tableName("dumped");
  const std::string target = tableName("restored_db");
  psqlRun("create table " + table + " (id int primary key, t text, b bytea, j jsonb, f float8)");
  // The text passes two layers of escapes: C++ turns \\t into \t, and the E'' literal turns that
  // into a real tab. The stored value thus holds a tab, a backslash, a newline, quotes and a
  // closing \. that COPY must escape again. Rows whose g divides by 3 get a null bytea.
  psqlRun("insert into " + table + " select g, E'tab\\there \\\\ back\\nline ''q'' \\\\.', "
          "case when g % 3 = 0 then null else '\\x00ff5c2e0a'::bytea end, "
          "jsonb_build_object('k', g, 'u', 'ünï ✓'), g / 7.0 from generate_series(1, 20000) g");
  // Row 0 has the edge values: a text that is exactly COPY's end marker, an empty bytea, an empty
  // JSON array and NaN. The dump writes the marker with its backslash doubled, so a reader that
  // took it for the end would lose rows.
  psqlRun("insert into " + table + " values (0, '\\.', '\\x', '[]', 'NaN')");
  psqlRun("create database " + target);
  TempDir dir;
  const std::string dump = dir.path() + "/dump.sql";
  std::vector<std::string> dumpArgs = {"-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort),
                                       "-U", env_.superuser, "-d", env_.database, "-t", table,
                                       "-f", dump};
  ShellResult dumped = runProgram(env_.binDir + "/pg_dump", dumpArgs);
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  ASSERT_NE(readText(dump).find("FROM stdin;"), std::string::npos) << "a plain dump uses COPY";

  ShellResult restored = runShell(shellArgs(target, {"-f", dump}));
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.err, "");
  // 20000 generated rows and row 0 make 20001.
  EXPECT_NE(restored.out.find("COPY 20001"), std::string::npos) << restored.out;
  // The order by gives both sides one row order, since a table promises none by itself.
  const std::string copyOut = "copy (select * from " + table + " order by id) to stdout";
  const std::string before = psqlOutput(env_.database, copyOut);
  EXPECT_EQ(psqlOutput(target, copyOut), before);
  psqlRun("drop database " + target);
  psqlRun("drop table " + table);
}

// A dump taken of PostgreSQL 15 restores into 19 through pgshell as it does through psql.
TEST_F(ShellCopyDirect, APlainDumpRestoresIntoRelease19) {
  // This server lives as long as the test's scope and must be up before its env() is read for the
  // port, user and database below.
  pgmatrix::MatrixServer newer;
  std::string error;
  ASSERT_TRUE(newer.start(19, env_.gatewayBin, error)) << error;
  const pgtest::DevDbEnv& target = newer.env();
  const std::string table = tableName("to19");
  psqlRun("create table " + table + " (id int primary key, t text, b bytea, j jsonb)");
  psqlRun("insert into " + table + " select g, E'a\\b\tc\nd ''e'' \\.', '\\x00ff'::bytea, "
          "jsonb_build_object('g', g) from generate_series(1, 20000) g");
  TempDir dir;
  const std::string dump = dir.path() + "/dump.sql";
  ShellResult dumped = runProgram(env_.binDir + "/pg_dump",
                                  {"-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort), "-U",
                                   env_.superuser, "-d", env_.database, "-t", table, "-f", dump});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  // The arguments are spelled out because shellArgs would lead to the fixture's own gateway
  // instead of the new server.
  ShellResult restored = runShell({"-X", "-h", "127.0.0.1", "-p", std::to_string(target.upstreamPort),
                                   "-U", target.superuser, "-d", target.database, "-f", dump},
                                  "", {"PGPLUGIN_PROTOCOL=3"});
  EXPECT_EQ(restored.status, 0) << newer.label() << ": " << restored.err;
  EXPECT_EQ(restored.err, "") << newer.label();
  // Row data is compared instead of a second dump, because pg_dump's header names the server
  // version and would differ between releases.
  const std::string copyOut = "copy (select * from " + table + " order by id) to stdout";
  ShellResult after = runProgram(env_.binDir + "/psql",
                                 {"-X", "-h", "127.0.0.1", "-p", std::to_string(target.upstreamPort),
                                  "-U", target.superuser, "-d", target.database, "-c", copyOut});
  EXPECT_EQ(after.out, psqlOutput(env_.database, copyOut)) << newer.label();
  psqlRun("drop table " + table);
}

// A schema of several tables, a sequence, a function and the awkward values,
// dumped plain (COPY) and with --inserts: pgshell's restore prints what
// psql's prints, and the two restored databases dump to the same bytes.
TEST_F(ShellCopy, DumpsOfASchemaRestoreAsPsqlRestoresThem) {
  const std::string schema = tableName("dumpschema");
  psqlRun("create schema " + schema);
  // Starting at 100 gives the 3000 people ids 100 to 3099, which the notes below count on. The
  // sequence must exist before the table whose default calls it.
  psqlRun("create sequence " + schema + ".ids start 100");
  psqlRun("create table " + schema + ".people (id int primary key default nextval('" + schema +
          ".ids'), name text not null, photo bytea, born date, tags text[])");
  psqlRun("create table " + schema + ".notes (id serial primary key, person int references " +
          schema + ".people, body text, meta jsonb, score numeric(12,4), f float8)");
  psqlRun("create function " + schema + ".shout(t text) returns text language sql immutable "
          "as $body$ select upper(t) || '!' $body$");
  // Covers array quoting as well: an element with a comma, one with a double quote and a null one.
  // The ids come from the sequence in this single insert.
  psqlRun("insert into " + schema + ".people (name, photo, born, tags) select "
          "E'tab\\there \\\\ back\\nline ''q'' \\\\. ünï ✓ ' || g, "
          "case when g % 3 = 0 then null else '\\x00ff5c2e0a'::bytea end, "
          "date '2000-02-29' + g, array['a,b', E'c\"d', null] from generate_series(1, 3000) g");
  // 100 + g % 3000 stays within 100 to 3099, so each foreign key finds its person: g = 1 gives
  // 101, g = 3000 gives 100. The first matching branch wins, so g = 35 stores an empty text and g
  // = 7 a null, two values COPY must keep apart.
  psqlRun("insert into " + schema + ".notes (person, body, meta, score, f) select 100 + g % 3000, "
          "case when g % 5 = 0 then '' when g % 7 = 0 then null else E'\\\\.\\r\\n' || g end, "
          "jsonb_build_object('k', g, 's', E'\\u00e9\\t'), g / 7.0, "
          "case when g % 11 = 0 then 'NaN'::float8 else g * 0.1 end from generate_series(1, 3000) g");
  TempDir dir;
  for (const bool inserts : {false, true}) {
    SCOPED_TRACE(inserts ? "--inserts" : "plain");
    const std::string dump = dir.path() + (inserts ? "/inserts.sql" : "/plain.sql");
    std::vector<std::string> dumpArgs = {"-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort),
                                         "-U", env_.superuser, "-d", env_.database, "-n", schema,
                                         "-f", dump};
    if (inserts) dumpArgs.push_back("--inserts");
    ShellResult dumped = runProgram(env_.binDir + "/pg_dump", dumpArgs);
    ASSERT_EQ(dumped.status, 0) << dumped.err;

    const std::string byPsql = tableName("by_psql"), byShell = tableName("by_shell");
    psqlRun("create database " + byPsql);
    psqlRun("create database " + byShell);
    std::vector<std::string> psqlArgs = libpqArgs(byPsql);
    psqlArgs.insert(psqlArgs.end(), {"-f", dump});
    // Both programs get the same dump path and an empty database, so messages that name the file
    // or a line can be compared as they are.
    ShellResult theirs = runProgram(env_.binDir + "/psql", psqlArgs);
    ShellResult ours = runShell(shellArgs(byShell, {"-f", dump}));
    EXPECT_EQ(ours.status, theirs.status) << ours.err;
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.err, theirs.err);

    // Each restored database dumped again: the same bytes, so nothing was lost or changed.
    auto dumpOf = [&](const std::string& database) {
      // Without -f, pg_dump writes to standard output, which is where the text below comes from.
      ShellResult again = runProgram(env_.binDir + "/pg_dump",
                                     {"-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort),
                                      "-U", env_.superuser, "-d", database, "-n", schema});
      EXPECT_EQ(again.status, 0) << again.err;
      // Each dump draws a key of its own for \restrict and \unrestrict.
      std::istringstream lines(again.out);
      // rfind with position 0 matches only at the start of a line, so just the two key lines are
      // dropped and row data that mentions them elsewhere is kept.
      std::string line, kept;
      while (std::getline(lines, line))
        if (line.rfind("\\restrict ", 0) != 0 && line.rfind("\\unrestrict ", 0) != 0)
          kept += line + "\n";
      return kept;
    };
    const std::string restoredByPsql = dumpOf(byPsql);
    // Two empty dumps would also be equal; finding the function shows that there is something to
    // compare.
    EXPECT_NE(restoredByPsql.find("shout"), std::string::npos) << "the function came back";
    EXPECT_EQ(dumpOf(byShell), restoredByPsql);
    psqlRun("drop database " + byPsql);
    psqlRun("drop database " + byShell);
  }
  psqlRun("drop schema " + schema + " cascade");
}

TEST_F(ShellCopy, CopyAndBackslashCopyPrintAndWriteWhatPsqlDoes) {
  const std::string table = tableName("copied");
  psqlRun("create table " + table + " (id int, t text, b bytea, d date, i interval)");
  // The comma, quotes and newline in row 1 force CSV quoting. Row 2 sets a null text beside an
  // empty bytea.
  psqlRun("insert into " + table + " values (1, E'a,\"b\"\\nc', '\\x00ff', '2024-02-01', '1 day 2 hours'), "
          "(2, null, '', '1999-12-31', '-3 min')");
  TempDir dir;
  const std::string ours = dir.path() + "/ours.csv", theirs = dir.path() + "/theirs.csv";
  const std::string dataFile = dir.path() + "/in.txt";
  // The file holds \\x41, which COPY's text format unescapes to \x41, a bytea of one byte.
  writeText(dataFile, "7\tfrom a file\t\\\\x41\t2000-01-01\t1 year\n");
  // The same script for both, but the file \copy writes.
  auto script = [&](const std::string& out) {
    // A \copy command ends with its line and takes no semicolon, while the SQL statements need
    // one. The rows after "from stdin" are data up to the \. line. Two rows at the start, one
    // inline and one from the file make the last count 4.
    return "copy " + table + " to stdout;\n"
           "copy (select id, t from " + table + " order by id) to stdout with (format csv, header);\n"
           "\\copy " + table + " to '" + out + "' with (format csv, header)\n"
           "\\copy (select * from " + table + " where id = 2) to stdout\n"
           "copy " + table + " from stdin;\n"
           "3\tin the script\t\\\\x42\t2020-02-29\t2 days\n"
           "\\.\n"
           "\\copy " + table + " from " + dataFile + "\n"
           "copy (select count(*) from " + table + ") to stdout;\n";
  };
  const std::string oursScript = dir.path() + "/ours.sql", theirsScript = dir.path() + "/theirs.sql";
  writeText(oursScript, script(ours));
  writeText(theirsScript, script(theirs));
  ShellResult shell = runShell(shellArgs(env_.database, {"-f", oursScript}));
  // Both scripts load the same table. Without this delete psql would start with four rows, and its
  // first listing and its final count, 6 instead of 4, would differ from pgshell's.
  psqlRun("delete from " + table + " where id in (3, 7)");
  std::vector<std::string> args = libpqArgs(env_.database);
  args.insert(args.end(), {"-f", theirsScript});
  ShellResult psql = runProgram(env_.binDir + "/psql", args);
  EXPECT_EQ(shell.status, psql.status) << shell.err;
  EXPECT_EQ(shell.out, psql.out);
  // psql puts the script's path before its error messages and the two paths differ, so these match
  // only when neither run reports an error that way.
  EXPECT_EQ(shell.err, psql.err);
  EXPECT_EQ(readText(ours), readText(theirs));
  psqlRun("drop table " + table);
}

// A failing COPY leaves the script's session usable, as psql's.
TEST_F(ShellCopy, ABadRowFailsItsCopyAndTheScriptGoesOn) {
  const std::string table = tableName("badrow");
  psqlRun("create table " + table + " (id int)");
  // COPY is one statement, so the good row 1 is undone with the bad one and the count is 0. The
  // rest of the data up to \. must still be swallowed, or "3" would be read as SQL.
  ShellResult r = runShell(shellArgs(env_.database, {}),
                           "copy " + table + " from stdin;\n1\nnot a number\n3\n\\.\n"
                           "copy (select count(*) from " + table + ") to stdout;\n");
  EXPECT_NE(r.err.find("invalid input syntax for type integer"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "0\n") << "nothing stored, and the next statement ran";
  psqlRun("drop table " + table);
}

// The shell command comes while the restriction holds; had it run, its echo would show up in the
// output. The wrong key comes before the SELECT, which shows that plain SQL is served in between.
TEST_F(ShellCopy, RestrictAllowsNoMetaCommandButItsUnrestrict) {
  ShellResult r = runShell(shellArgs(env_.database, {}),
                           "\\restrict k1\n\\! echo escaped\n\\unrestrict wrong\ncopy (select 1) to stdout;\n"
                           "\\unrestrict k1\n\\echo free\n");
  EXPECT_EQ(r.out.find("escaped"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("backslash commands are restricted"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("1\n"), std::string::npos) << "SQL still runs: " << r.out;
}

// Each step waits for the expected text before typing on, so input never runs ahead of the shell.
// Enter is sent as \r, and the terminal shows line ends as \r\n. History and HOME point into a
// temporary folder, away from the user's own.
TEST_F(ShellCopy, AtATerminalCopyAsksForItsDataAsPsqlDoes) {
  const std::string table = tableName("typed");
  psqlRun("create table " + table + " (id int, t text)");
  TempDir home;
  PtyShell shell;
  ASSERT_TRUE(shell.start(shellArgs(env_.database, {}),
                          {"PGSHELL_HISTORY=" + home.path() + "/history", "HOME=" + home.path()}));
  const std::string prompt = env_.database + "=# ";  // psql's prompt for a superuser
  ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
  // A COPY the server refuses asks for nothing.
  shell.send("copy no_such_table_here from stdin;\r");
  ASSERT_TRUE(shell.waitFor("does not exist")) << shell.output();
  ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
  shell.send("copy " + table + " from stdin;\r");
  ASSERT_TRUE(shell.waitFor("Enter data to be copied followed by a newline.\r\n"
                            "End with a backslash and a period on a line by itself, "
                            "or an EOF signal.\r\n>> "))
      << shell.output();
  // The tab has to arrive as the column separator and not start a completion; the stored row read
  // back at the end proves it.
  shell.send("1\tone\r");
  ASSERT_TRUE(shell.waitFor(">> ")) << shell.output();
  shell.send("\\.\r");
  ASSERT_TRUE(shell.waitFor("COPY 1")) << shell.output();
  ASSERT_TRUE(shell.waitFor(prompt)) << shell.output();
  shell.send("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.output();
  const std::string& out = shell.output();
  // Equal first and last positions mean a single occurrence, as the wait above has already seen
  // one. A banner for the refused COPY would make them differ.
  EXPECT_EQ(out.find("Enter data"), out.rfind("Enter data")) << "one banner, for the COPY that ran";
  // This is psql's aligned table: the unnamed column's heading, the row 1/one, the row count and
  // an empty line. The joined value shows that both columns were split at the tab.
  EXPECT_EQ(psqlOutput(env_.database, "select id || '/' || t from " + table),
            " ?column? \n----------\n 1/one\n(1 row)\n\n");
  psqlRun("drop table " + table);
}

}  // namespace
}  // namespace shelltest
