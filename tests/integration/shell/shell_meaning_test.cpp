// What a text means through pgshell, beside psql on the same server: texts a
// psql user writes (paths, patterns, escapes, U&'', E'', dollar bodies,
// comments) in both literal meanings, a pg_dump --inserts file restored byte
// for byte, dates read in the database's own order, and output that never
// holds a zero byte.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellMeaning : public ShellTest {
 protected:
  void TearDown() override {
    for (const std::string& name : databases_) psql({"-c", "drop database if exists " + name});
  }
  // psql on the server itself (never through pggate), quiet, unaligned.
  ShellResult psql(std::vector<std::string> arguments, const std::string& database = "") {
    std::string conninfo = env_.upstream;
    if (!database.empty()) conninfo += " dbname=" + database;
    std::vector<std::string> all = {"-X", "-q", "-d", conninfo};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runProgram(env_.binDir + "/psql", all, "", {"PGOPTIONS", "PGSTRINGLITERALS"});
  }
  // pgshell on this run's path (pggate, or the server itself).
  ShellResult shell(std::vector<std::string> arguments, const std::string& database = "",
                    const std::string& input = "") {
    std::vector<std::string> all = connectArgs();
    if (!database.empty()) all[5] = database;   // the value after --dbname
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runShell(all, input, {"PGSTRINGLITERALS"});
  }
  // A database of the test's own, dropped at the end.
  std::string newDatabase(const std::string& stem) {
    const std::string name = "meaning_" + stem + "_" + std::to_string(::getpid());
    psql({"-c", "drop database if exists " + name});
    ShellResult made = psql({"-c", "create database " + name});
    EXPECT_EQ(made.status, 0) << made.err;
    databases_.push_back(name);
    return name;
  }

  std::vector<std::string> databases_;
};

// Each text's rows as psql prints them as CSV (byte for byte, tabs and line
// ends inside values as they are), through pgshell in the standard meaning
// beside psql, and in the backslash meaning beside psql on a session with
// standard_conforming_strings = off. A text the server refuses prints no rows
// on either side.
TEST_F(ShellMeaning, TextsMeanWhatPsqlReadsInBothMeanings) {
  struct Text {
    const char* sql;
    // A server with standard_conforming_strings off refuses U&'' ("unsafe use
    // of string constant with Unicode escapes"); the backslash meaning leaves
    // it as every server on reads it, so psql with off is no reference there.
    bool offIsReference = true;
  };
  const Text texts[] = {
      {R"(select length('C:\temp\new'), 'a1' ~ '\d', 'axb' like 'a\_b')"},
      {R"(select 'C:\dir\new', 'tab\there', '%\_%', 'a_b' like '%\_%')"},
      {R"(select E'tab\there', E'a\\000b'::text, E'q\'s', E'\\')"},
      {R"(select U&'d\0061t\+000061', U&'\\', 'U&' || 'x')", false},
      {R"(select $$a\b'c$$, $t$ it's \ $t$, $$'$$)"},
      {R"(select 'it''s' /* a '\' in a comment */ || 'b' -- and '\' here)"},
      {"select 'a'\n'b', 'c\\'\n'd'"},
      {R"(select '\x616263'::bytea, ''::bytea, '\\'::bytea, 'a\\000b'::bytea)"},
      {R"(select 'ends\', 1)"},
      {R"(select '{"k": "a\\b"}'::jsonb ->> 'k', '{"k": "a\\b"}'::jsonb)"},
      {R"(select N'n\t', B'101', X'1F', 'x' || e'\101')"},
      {R"(select regexp_replace('C:\temp', '\\', '/', 'g'), 'a\' || 'b\')"},
  };
  for (const Text& t : texts) {
    const char* text = t.sql;
    SCOPED_TRACE(text);
    const ShellResult standard = psql({"--csv", "-c", text});
    const ShellResult shellStandard = shell({"--csv", "-c", text});
    EXPECT_EQ(shellStandard.out, standard.out) << shellStandard.err << standard.err;
    EXPECT_EQ(shellStandard.status == 0, standard.status == 0) << shellStandard.err << standard.err;

    const ShellResult off =
        psql({"--csv", "-c", "set standard_conforming_strings = off", "-c", text});
    const ShellResult shellBackslash =
        shell({"--string-literals", "backslash", "--csv", "-c", text});
    if (t.offIsReference)
      EXPECT_EQ(shellBackslash.out, off.out) << shellBackslash.err << off.err;
    else
      EXPECT_EQ(shellBackslash.out, standard.out) << shellBackslash.err;
  }
  // The text of the issue, as psql prints it, on this path.
  EXPECT_EQ(shell({"-At", "-c", texts[0].sql}).out, "11|t|f\n");
  EXPECT_EQ(shell({"--string-literals", "backslash", "-At", "-c", texts[0].sql}).out, "9|f|t\n");
}

// The session's own SET moves the meaning for the statements after it, in a
// script as in psql; the environment variable chooses the start.
TEST_F(ShellMeaning, TheSessionsSetMovesTheMeaningOfWhatFollows) {
  const std::string script =
      "select 'a\\tb';\n"
      "set standard_conforming_strings = off;\n"
      "select 'a\\tb';\n"
      "reset standard_conforming_strings;\n"
      "select 'a\\tb';\n"
      "begin;\n"
      "set local standard_conforming_strings = off;\n"
      "select 'a\\tb';\n"
      "rollback;\n"
      "select 'a\\tb', 'C:\\';\n";
  TempDir dir;
  const std::string file = dir.path() + "/script.sql";
  std::ofstream(file, std::ios::binary) << script;
  ShellResult viaPsql = psql({"--csv", "-t", "-f", file});
  ShellResult viaShell = shell({"-q", "--csv", "-t", "-f", file});
  EXPECT_EQ(viaShell.status, 0) << viaShell.err;
  EXPECT_EQ(viaShell.out, viaPsql.out) << viaShell.err;
  EXPECT_EQ(viaShell.out, "a\\tb\na\tb\na\\tb\na\tb\na\\tb,C:\\\n");

  ShellResult fromEnvironment =
      runShell([&] {
        std::vector<std::string> a = connectArgs();
        a.insert(a.end(), {"--csv", "-t", "-c", "select 'a\\tb'"});
        return a;
      }(), "", {"PGSTRINGLITERALS=backslash"});
  EXPECT_EQ(fromEnvironment.out, "a\tb\n") << fromEnvironment.err;
  ShellResult refused = shell({"--string-literals", "maybe", "-c", "select 1"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("--string-literals takes standard or backslash"), std::string::npos)
      << refused.err;
}

// No output writes a zero byte; bytea as psql shows it.
TEST_F(ShellMeaning, CsvAndAlignedOutputAsPsqlWithoutZeroBytes) {
  const char* text = R"(select E'a\\000b'::text as t, '\x00616263'::bytea as b, ''::bytea as e)";
  for (const char* form : {"--csv", "-A"}) {
    SCOPED_TRACE(form);
    const ShellResult reference = psql({form, "-c", text});
    const ShellResult viaShell = shell({form, "-c", text});
    EXPECT_EQ(viaShell.out, reference.out) << viaShell.err;
    EXPECT_EQ(viaShell.out.find('\0'), std::string::npos);
  }
  EXPECT_EQ(shell({"--csv", "-c", text}).out, "t,b,e\na\\000b,\\x00616263,\\x\n");
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A pg_dump --inserts file (SET standard_conforming_strings = on at its top)
// restores through pgshell -f so that the table's COPY text is the source's,
// byte for byte, whichever meaning the connection started in.
TEST_F(ShellMeaning, PgDumpInsertsFileRestoresByteForByte) {
  const std::string source = newDatabase("src");
  ShellResult made = psql({"-c",
                           "create table awkward (id int primary key, b bytea, t text, j jsonb);"
                           "insert into awkward values "
                           R"((1, '\x00616263'::bytea, 'C:\dir\new', '{"path": "C:\\dir\\new", "q": "say \"hi\""}'),)"
                           R"((2, '\x5c27225c303030'::bytea, E'tab\there\nnewline\r\nand crlf', '{"u": "Grüße, 日本, 😀"}'),)"
                           R"((3, ''::bytea, 'quote '' and \'' backslash-quote \\ two', '[1, "a\\u0000"]'),)"
                           R"((4, null, 'Unicode: Grüße, 日本, 😀', 'null'),)"
                           R"((5, '\x000000ff'::bytea, E'\\000 four characters', '"\\\\000"'))"},
                          source);
  ASSERT_EQ(made.status, 0) << made.err;
  TempDir dir;
  const std::string dump = dir.path() + "/dump.sql";
  ShellResult dumped = runProgram(env_.binDir + "/pg_dump",
                                  {"--inserts", "-d", env_.upstream + " dbname=" + source, "-f", dump},
                                  "", {});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  std::string text = readText(dump);
  ASSERT_NE(text.find("SET standard_conforming_strings = on;"), std::string::npos) << text;
  // pg_dump 15.14 and later wrap the file in \restrict KEY ... \unrestrict KEY,
  // meta-commands pgshell does not know yet; the SQL between them is the test.
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("\\restrict ", 0) == 0 || line.rfind("\\unrestrict ", 0) == 0) continue;
    kept += line + "\n";
  }
  std::ofstream(dump, std::ios::binary) << kept;

  const std::string copy = "copy (select * from awkward order by id) to stdout";
  const ShellResult expected = psql({"-c", copy}, source);
  ASSERT_EQ(expected.status, 0) << expected.err;
  for (const char* meaning : {"standard", "backslash"}) {
    SCOPED_TRACE(meaning);
    const std::string target = newDatabase(meaning);
    ShellResult restored = shell({"--string-literals", meaning, "-f", dump}, target);
    EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
    const ShellResult copied = psql({"-c", copy}, target);
    EXPECT_EQ(copied.out, expected.out) << copied.err;
  }
}

// The database's day-month order reads dates: pgshell's session keeps ISO
// output but the order the database was given.
TEST_F(ShellMeaning, DatesAreReadInTheDatabasesOrder) {
  const struct {
    const char* style;
    const char* read;   // '01/02/03' read in that order
  } cases[] = {
      {"SQL, DMY", "2003-02-01"},
      {"SQL, MDY", "2003-01-02"},
      {"Postgres, YMD", "2001-02-03"},
      {"German", "2003-02-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    const std::string name = newDatabase("dates");
    ASSERT_EQ(psql({"-c", "alter database " + name + " set datestyle = '" + c.style + "'"}).status, 0);
    const ShellResult reference = psql({"-At", "-c", "select '01/02/03'::date = date '" +
                                                         std::string(c.read) + "'"}, name);
    EXPECT_EQ(reference.out, "t\n") << reference.err;
    const ShellResult viaShell = shell(
        {"-At", "-c", "select '01/02/03'::date, current_setting('DateStyle') like 'ISO, %'"}, name);
    EXPECT_EQ(viaShell.out, std::string(c.read) + "|t\n") << viaShell.err;
    if (std::string(c.style) == "SQL, DMY") {
      const ShellResult acceptance =
          shell({"-At", "-c", "select '01/02/2024'::date = date '2024-02-01'"}, name);
      EXPECT_EQ(acceptance.out, "t\n") << acceptance.err;
    }
    databases_.pop_back();
    psql({"-c", "drop database " + name});
  }
}

}  // namespace
}  // namespace shelltest
