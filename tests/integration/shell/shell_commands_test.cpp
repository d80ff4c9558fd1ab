// pgshell end to end through the plugin and pggate: JSON and table output,
// the meta-commands, connecting in each way, errors and data sources.
#include <fstream>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

using Commands = std::vector<std::string>;

// Adds a "-c" and the command for each entry, in order, after the arguments already there. Given
// {"--json"} and {"a", "b"} it returns --json -c a -c b. The arguments are taken by value, so the
// caller's vector stays as it was. The commands run in one pgshell process, which is what the
// tests of a result, an edit and its commit depend on.
std::vector<std::string> withCommands(std::vector<std::string> args, const Commands& commands) {
  for (const std::string& command : commands) {
    args.push_back("-c");
    args.push_back(command);
  }
  return args;
}

// Cuts the text at each line end and leaves the line ends out. "a\n\nb" gives "a", "" and "b";
// "a\n" gives just "a", because the loop stops once start reaches the size. The JSON tests use it
// to pair the output line with the command at the same index.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Text after the last line end still counts as a line: end becomes the size, and start then
    // moves past it, which ends the loop.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A plain, case-sensitive substring search. An empty piece is found in every text, so the checks
// that a password is absent need a password that is not empty.
bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Adds nothing to ShellTest; it gives these tests a suite name of their own.
class ShellCommands : public ShellTest {};

TEST_F(ShellCommands, AcceptanceLineHasTypedColumnsAndValues) {
  ShellResult r = runShell(connectArgs({"--json", "-c", "select 1::int2 as a, true as b, date '2004-05-12' as c"}));
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole line is compared, so the order of the keys, the null fields of a success and the
  // closing line end are all fixed here. The int2 and the boolean are bare JSON values, the date
  // is a quoted string.
  EXPECT_EQ(r.out,
            "{\"command\":\"select 1::int2 as a, true as b, date '2004-05-12' as c\",\"ok\":true,\"errorCode\":0,"
            "\"errorMessage\":null,\"sqlstate\":null,\"error\":null,\"notices\":[],\"tag\":\"SELECT 1\","
            "\"rowCount\":1,\"columns\":[{\"name\":\"a\",\"type\":2},{\"name\":\"b\",\"type\":12},"
            "{\"name\":\"c\",\"type\":8}],\"rows\":[[1,true,\"2004-05-12\"]]}\n");
}

// The number column is right-aligned and the others left-aligned, with each column as wide as its
// longest cell: "Alan O'Brien" has 12 characters, so its rule is 14 dashes with the blank on
// either side. The null is an empty cell, and an empty line follows the row count.
TEST_F(ShellCommands, SelectPrintsAnAlignedTableWithItsRowCount) {
  ShellResult r = runShell(connectArgs(
      {"-c", "select 7 as id, 'Ada' as name, null::text as note, time '16:26:16' as t union all "
             "select 12, 'Alan O''Brien', 'x', time '00:00:01' order by id"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            " id |     name     | note |    t     \n"
            "----+--------------+------+----------\n"
            "  7 | Ada          |      | 16:26:16\n"
            " 12 | Alan O'Brien | x    | 00:00:01\n"
            "(2 rows)\n"
            "\n");
}

// A time or timestamp record holds whole seconds; what is shown is the
// server's own text, so a fraction or a zone is never silently dropped.
TEST_F(ShellCommands, TimesAndTimestampsShowTheServersText) {
  // Mixes values with a fraction or a zone and values with neither, so both kinds are seen to pass
  // through in the same row.
  const std::string sql =
      "select time '16:26:16.25' as t, timestamptz '2004-05-12 16:26:16.5+02' as tz, "
      "time '00:00:01' as plain, date '2004-05-12' as d, timestamptz '2004-05-12 16:26:16+02' as whole";
  // The time zone is set by an earlier -c of the same session, so that the expected text does not
  // hang on the server's own setting: 16:26:16.5+02 is 14:26:16.5+00 in UTC.
  ShellResult csv = runShell(connectArgs({"--csv", "-c", "set timezone = 'UTC'", "-c", sql}));
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(contains(csv.out, "t,tz,plain,d,whole\n16:26:16.25,2004-05-12 14:26:16.5+00,00:00:01,2004-05-12,"
                                "2004-05-12 14:26:16+00\n"))
      << csv.out;
  ShellResult json = runShell(connectArgs({"--json", "-c", "set timezone = 'UTC'", "-c", sql}));
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(contains(json.out, "\"rows\":[[\"16:26:16.25\",\"2004-05-12 14:26:16.5+00\",\"00:00:01\","
                                 "\"2004-05-12\",\"2004-05-12 14:26:16+00\"]]"))
      << json.out;
}

// Text rows are shown from the server's text, a FETCH's rows from the decoded
// values: both give the same cells, and a binary cursor's bytes never show
// as text (1234 is four bytes there).
TEST_F(ShellCommands, TextAndBinaryRowsGiveTheSameCells) {
  // One list of columns serves the three runs below. 4294967301 is 2^32 + 5, so a value cut to 32
  // bits would show as 5. The infinite date, the text with a comma and quotes, and the null are
  // the cells most easily lost between two ways of reading a row.
  const std::string columns =
      "1234::int4 as i, (-12)::int2 as s, 4294967301::int8 as big, 7::int8 as small8, true as b, "
      "false as f, date '2004-05-12' as d, 'infinity'::date as inf, 'a,\"b\"'::text as t, "
      "null::int4 as n, 1.5::float8 as x";
  // In JSON the int8 beyond 32 bits is a quoted string while the int8 of 7 is a bare number: the
  // form follows the value, not just the column type. The float8 is quoted as well.
  const std::string row =
      "\"rows\":[[1234,-12,\"4294967301\",7,true,false,\"2004-05-12\",\"infinity\",\"a,\\\"b\\\"\",null,\"1.5\"]]";
  ShellResult text = runShell(connectArgs({"--json", "-c", "select " + columns}));
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, row)) << text.out;
  // A cursor without hold exists only inside a transaction block, so begin has to come first, and
  // all three commands must share one session. Nothing commits; the cursor goes when the session
  // ends.
  ShellResult fetched = runShell(connectArgs(
      {"--json", "-c", "begin", "-c", "declare c binary cursor for select " + columns, "-c", "fetch all in c"}));
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  // The binary forms decode integers, booleans and dates; the rest comes as its bytes.
  EXPECT_TRUE(contains(fetched.out, "[[1234,-12,\"4294967301\",7,true,false,\"2004-05-12\"")) << fetched.out;
  // The same row by CSV rules: booleans are t and f, null is nothing between two commas, the large
  // int8 has no quotes, and the text is quoted with its inner quotes doubled because it holds a
  // comma and quotes.
  ShellResult csv = runShell(connectArgs({"--csv", "-c", "select " + columns}));
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(contains(csv.out, "\n1234,-12,4294967301,7,t,f,2004-05-12,infinity,\"a,\"\"b\"\"\",,1.5\n"))
      << csv.out;
}

// Creates a table with an index, then reads it back through \tables, \fields and \indexes in one
// run. Each command prints one JSON line, so out[0], out[1] and out[2] belong to them in that
// order.
TEST_F(ShellCommands, TableListAndSchemaOfACreatedTable) {
  std::string table = tableName("schema");
  // The drop comes first so that a table left by an earlier run does not make the create fail.
  setup({"\\exec drop table if exists " + table,
         "\\exec create table " + table + " (id int4 not null, title varchar(40), code char(8), flag bool)",
         "\\exec create index " + table + "_title on " + table + " (title)"});
  ShellResult r =
      runShell(withCommands(connectArgs({"--json"}), {"\\tables", "\\fields " + table, "\\indexes " + table}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // An assertion rather than an expectation, since the lines below index out[0] to out[2] and must
  // not run on a shorter vector.
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_TRUE(contains(out[0], "\"columns\":[{\"name\":\"relname\",\"type\":4}]")) << out[0];
  EXPECT_TRUE(contains(out[0], "[\"" + table + "\"]")) << out[0];
  // The field schema cursor has no column-type callback.
  EXPECT_TRUE(contains(out[1],
                       "\"columns\":[{\"name\":\"ColumnName\",\"type\":null},{\"name\":\"FieldType\",\"type\":null},"
                       "{\"name\":\"IsPrimary\",\"type\":null},{\"name\":\"NotNull\",\"type\":null},"
                       "{\"name\":\"Length\",\"type\":null}],"
                       "\"rows\":[[\"id\",3,false,true,4],[\"title\",5,false,false,-1],"
                       "[\"code\",4,false,false,8],[\"flag\",12,false,false,1]]}"))
      << out[1];
  EXPECT_TRUE(contains(out[2], "[\"" + table + "_title\"]")) << out[2];

  // The same in the aligned form.
  ShellResult aligned = runShell(connectArgs({"-c", "\\fields " + table}));
  // The aligned form has a TypeName column that the JSON form above does not have, and shows t and
  // f for true and false. The table has no primary key, so IsPrimary is f even for id, whose not
  // null shows under NotNull. The varchar(40) column is reported as text with length -1, the
  // char(8) column with its 8.
  EXPECT_EQ(aligned.out,
            " ColumnName | FieldType | TypeName | IsPrimary | NotNull | Length \n"
            "------------+-----------+----------+-----------+---------+--------\n"
            " id         |         3 | integer  | f         | t       |      4\n"
            " title      |         5 | text     | f         | f       |     -1\n"
            " code       |         4 | char     | f         | f       |      8\n"
            " flag       |        12 | boolean  | f         | f       |      1\n"
            "(4 rows)\n"
            "\n");
}

// Sends a value under each type name that the \insert line uses, then reads the row back to
// compare both the type codes and the cells. A change in how one type is sent or shown appears as
// a difference in its column.
TEST_F(ShellCommands, InsertOfEveryTypeSelectsBack) {
  std::string table = tableName("types");
  setup({"\\exec drop table if exists " + table,
         "\\exec create table " + table +
             " (s int2, i int4, c char(4), t text, f float4, d float8, dt date, tm time, ts timestamp,"
             " m money, b boolean, n numeric, bin bytea, o inet, nothing text)"});
  // Quotes, a double quote and a backslash in the text; \N leaves a column without a value.
  ShellResult insert = runShell(connectArgs(
      {"-c", "\\insert " + table +
                 " s:smallint=-12 i:integer=42 c:char=ab t:text='it''s \"q\" \\ here' f:float=1.5"
                 " d:double=-2.25e3 dt:date=2004-05-12 tm:time=16:26:16 ts:timestamp='2004-05-12 16:26:16'"
                 " m:money=3.50 b:boolean=false n:numeric=4.125 bin:binary=abc o:other=10.0.0.1 nothing:text=\\N"}));
  ASSERT_EQ(insert.status, 0) << insert.err;
  // \insert answers with a sentence of its own, and this is all that standard output holds.
  EXPECT_EQ(insert.out, "Inserted one record into " + table + ".\n");

  // What comes back is the server's form, not the text typed: char(4) pads "ab" to "ab  ", -2.25e3
  // returns as -2250, 3.50 as money gains its currency sign, and the bytes abc show as \x616263.
  // The column left out with \N is a JSON null, not an empty string.
  ShellResult r = runShell(connectArgs({"--json", "-c", "select * from " + table}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       "\"columns\":[{\"name\":\"s\",\"type\":2},{\"name\":\"i\",\"type\":3},{\"name\":\"c\",\"type\":4},"
                       "{\"name\":\"t\",\"type\":5},{\"name\":\"f\",\"type\":6},{\"name\":\"d\",\"type\":7},"
                       "{\"name\":\"dt\",\"type\":8},{\"name\":\"tm\",\"type\":9},{\"name\":\"ts\",\"type\":255},"
                       "{\"name\":\"m\",\"type\":11},{\"name\":\"b\",\"type\":12},{\"name\":\"n\",\"type\":13},"
                       "{\"name\":\"bin\",\"type\":14},{\"name\":\"o\",\"type\":255},{\"name\":\"nothing\",\"type\":5}],"
                       "\"rows\":[[-12,42,\"ab  \",\"it's \\\"q\\\" \\\\ here\",\"1.5\",\"-2250\",\"2004-05-12\","
                       "\"16:26:16\",\"2004-05-12 16:26:16\",\"$3.50\",false,\"4.125\",\"\\\\x616263\",\"10.0.0.1\",null]]}"))
      << r.out;
}

// Covers mistakes found in two places. The first three cases carry code -1 and the \insert prefix,
// as pgshell cannot read the command; the last two are well formed, and the text of the error is
// the server's own.
TEST_F(ShellCommands, InsertMistakesAreRefusedAndNothingIsStored) {
  std::string table = tableName("badinsert");
  setup({"\\exec drop table if exists " + table, "\\exec create table " + table + " (i int4, t text)"});
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"\\insert " + table + " i:bigint=1", "ERROR (code -1): \\insert: unknown type \"bigint\""},
      {"\\insert " + table + " i:integer", "ERROR (code -1): \\insert: expected column:type=value"},
      {"\\insert " + table + " t:text='open", "ERROR (code -1): \\insert: unterminated quote"},
      {"\\insert " + table + " i:integer=12a", "ERROR:  invalid input syntax for type integer"},
      {"\\insert " + table + " nosuch:text=x", "ERROR:  column \"nosuch\" of relation"},
  };
  // Each case has its own process with a single -c, so the exit status of 1 belongs to that
  // command alone.
  for (const Case& c : cases) {
    ShellResult r = runShell(connectArgs({"-c", c.command}));
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_TRUE(contains(r.err, c.error)) << c.command << "\n" << r.err;
  }
  // One count after the whole loop covers all the cases: a single stored row from any of them
  // would make it differ from 0.
  ShellResult count = runShell(connectArgs({"--json", "-c", "select count(*)::int4 as n from " + table}));
  EXPECT_TRUE(contains(count.out, "\"rows\":[[0]]")) << count.out;
}

// Row numbers start at 0, so \edit 1 reaches the second row shown, the one with id 2. The select
// orders by id because the number means a place in the result, not a key.
TEST_F(ShellCommands, EditThenCommitWritesTheRowBack) {
  std::string table = tableName("edit");
  setup({"\\exec drop table if exists " + table,
         "\\exec create table " + table + " (id int4, name text, active bool)",
         "\\exec insert into " + table + " values (1, 'Ada', true), (2, 'Alan O''Brien', false), (3, 'Grace', false)"});
  std::string select = "select id, name, active from " + table + " order by id";
  // The select, the edit and the commit must be in the same run: \edit works on the last result of
  // its session, and the transaction it opens ends with that session.
  ShellResult r = runShell(withCommands(connectArgs(), {select, "\\edit 1 name='Alan Turing' active=true",
                                                        "\\exec COMMIT"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Row 1 updated in " + table + "; a transaction is open until COMMIT")) << r.out;

  // Read from a new process, which can see only what was committed. The rows before and after the
  // edited one must be unchanged.
  ShellResult after = runShell(connectArgs({"--json", "-c", select}));
  EXPECT_TRUE(contains(after.out, "\"rows\":[[1,\"Ada\",true],[2,\"Alan Turing\",true],[3,\"Grace\",false]]"))
      << after.out;
}

// The counterpart of the test before: the edit itself succeeds and the status is 0, yet without a
// commit its change is gone when the session ends. Had it been kept, the name would be null here.
TEST_F(ShellCommands, EditWithoutCommitIsRolledBackWhenPgshellEnds) {
  std::string table = tableName("editrollback");
  setup({"\\exec drop table if exists " + table, "\\exec create table " + table + " (id int4, name text)",
         "\\exec insert into " + table + " values (1, 'Ada')"});
  std::string select = "select id, name from " + table;
  ShellResult r = runShell(withCommands(connectArgs(), {select, "\\edit 0 name=\\N"}));
  ASSERT_EQ(r.status, 0) << r.err;
  ShellResult after = runShell(connectArgs({"--json", "-c", select}));
  EXPECT_TRUE(contains(after.out, "\"rows\":[[1,\"Ada\"]]")) << after.out;
}

// Each case is a result or a command from which \edit cannot tell exactly which row or column is
// meant. All of them are refused with code -1.
TEST_F(ShellCommands, EditRefusesWhatCouldHitAnotherRow) {
  std::string table = tableName("editrefuse");
  setup({"\\exec drop table if exists " + table, "\\exec create table " + table + " (id int4, name text)",
         "\\exec insert into " + table + " values (1, 'Ada'), (2, 'Alan')"});
  std::string select = "select id, name from " + table + " order by id";
  struct Case {
    Commands commands;
    std::string error;
  };
  // In order: no result yet, a number just past the end (two rows are 0 and 1), a negative number,
  // a column the result lacks, no assignment, a join of the table with itself, and a subquery
  // among the columns.
  const Case cases[] = {
      {{"\\edit 0 name=x"}, "there is none yet"},
      {{select, "\\edit 2 name=x"}, "is not a row of the last result (0 to 1)"},
      {{select, "\\edit -1 name=x"}, "is not a row of the last result"},
      {{select, "\\edit 0 nosuch=x"}, "has no column \"nosuch\""},
      {{select, "\\edit 0"}, "needs a row number and at least one col=value"},
      {{"select a.id, a.name from " + table + " a join " + table + " b using (id)", "\\edit 0 name=x"},
       "is not the rows of one table (it reads more than one table)"},
      {{"select id, (select 1) from " + table, "\\edit 0 name=x"}, "(it holds a subquery)"},
  };
  for (const Case& c : cases) {
    // A new process for each case keeps the first one true: there is no last result only because
    // no select ran before it in that session.
    ShellResult r = runShell(withCommands(connectArgs(), c.commands));
    EXPECT_EQ(r.status, 1) << c.commands.back();
    EXPECT_TRUE(contains(r.err, "ERROR (code -1): ")) << r.err;
    EXPECT_TRUE(contains(r.err, c.error)) << c.commands.back() << "\n" << r.err;
  }
  // The deletion ended with its session, uncommitted; no row was edited.
  ShellResult after = runShell(connectArgs({"--json", "-c", select}));
  EXPECT_TRUE(contains(after.out, "\"rows\":[[1,\"Ada\"],[2,\"Alan\"]]")) << after.out;
}

// An edit goes back to the row shown: the select is not run again, so what it
// does besides reading (here a sequence step per row) happens once; a row
// deleted since it was shown is found nowhere and nothing changes.
TEST_F(ShellCommands, EditUsesTheRowShownWithoutRunningTheSelectAgain) {
  // The sequence counts how often the select's rows were read. It has to be dropped and created
  // anew along with the table, or the count would start from an earlier run.
  const std::string table = tableName("editonce"), seq = tableName("editonce_seq");
  setup({"\\exec drop table if exists " + table, "\\exec drop sequence if exists " + seq,
         "\\exec create sequence " + seq, "\\exec create table " + table + " (id int4, name text)",
         "\\exec insert into " + table + " values (1, 'Ada'), (2, 'Alan')"});
  // The condition holds for every row, since nextval starts at 1; it is there to move the sequence
  // one step for each row read.
  const std::string select =
      "select id, name from " + table + " where nextval('" + seq + "') > 0 order by id";
  ShellResult r = runShell(withCommands(connectArgs({"-At"}),
                                        {select, "\\edit 1 name=Turing", "\\exec commit",
                                         "select last_value from " + seq}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Row 1 updated in " + table)) << r.out;
  // Two rows read once leave the sequence at 2; a second run of the select would take it to 4.
  // With -At the value stands alone on its line, so it cannot be mistaken for the row "2|Alan".
  EXPECT_TRUE(contains(r.out, "\n2\n")) << "the select ran again:\n" << r.out;

  // This select is without nextval. The delete runs inside begin in the same session, so the edit
  // that follows sees the row as gone, and the values it remembers from the result match 0 rows.
  ShellResult gone = runShell(withCommands(
      connectArgs(), {"select id, name from " + table + " order by id", "\\exec begin",
                      "\\exec delete from " + table + " where id = 1", "\\edit 0 name=x"}));
  EXPECT_EQ(gone.status, 1);
  EXPECT_TRUE(contains(gone.err, "update - 0 rows matched the row's values, not one")) << gone.err;
  EXPECT_FALSE(contains(gone.out, "updated in")) << gone.out;

  // Ada is back because the delete was never committed, and Turing stays from the first run, which
  // was.
  ShellResult after = runShell(connectArgs({"-At", "-c", "select id, name from " + table + " order by id"}));
  EXPECT_EQ(after.out, "1|Ada\n2|Turing\n") << after.err;
  setup({"\\exec drop table " + table, "\\exec drop sequence " + seq});
}

// An edit writes exactly what the user named: the table outside comments and
// kept whole when quoted, the column in the case the result gives it, a
// boolean as the server reads it. A refused or failed edit leaves no
// transaction open.
TEST_F(ShellCommands, EditWritesExactlyTheNamedTableColumnAndValue) {
  // The second name has capitals and a semicolon, so it works only while it stays in double
  // quotes, and a scan for the end of the statement must not stop inside it.
  const std::string schema = tableName("s2"), odd = tableName("Odd;Tab");
  // The tables are built so that a wrong target shows. "Price" and price differ only in case and
  // both hold 1, and t_backup holds the same row as t, so an edit sent to the wrong one would
  // succeed and leave its mark.
  setup({"\\exec drop schema if exists " + schema + " cascade", "\\exec create schema " + schema,
         "\\exec create table " + schema + ".t (id int4, v text, \"Price\" int4, price int4, flag bool)",
         "\\exec create table " + schema + ".t_backup (id int4, v text)",
         "\\exec insert into " + schema + ".t values (1, 'one', 1, 1, true)",
         "\\exec insert into " + schema + ".t_backup values (1, 'one')",
         "\\exec create table " + schema + ".\"" + odd + "\" (id int4, v text)",
         "\\exec insert into " + schema + ".\"" + odd + "\" values (1, 'one')"});
  const std::string t = schema + ".t";
  // Each edit comes right after the select it refers to and is committed before the next select.
  // The first select names t_backup inside a comment, ahead of the real from. The last two selects
  // read the final state of both tables in one go.
  ShellResult r = runShell(withCommands(
      connectArgs({"-At"}),
      {"select /* old source: from " + t + "_backup */ id, v from " + t, "\\edit 0 v=CHANGED",
       "\\exec commit", "select id, \"Price\", price from " + t, "\\edit 0 Price=99",
       "\\exec commit", "select id, flag from " + t, "\\edit 0 flag=f", "\\exec commit",
       "select * from " + schema + ".\"" + odd + "\"", "\\edit 0 v=CHANGED", "\\exec commit",
       "select id, v, \"Price\", price, flag from " + t, "select v from " + t + "_backup"}));
  EXPECT_EQ(r.status, 0) << r.err;
  // Reads as v changed, "Price" 99, price still 1, flag false, and then the backup's v still
  // "one". The boolean typed as f was stored as false.
  EXPECT_TRUE(contains(r.out, "1|CHANGED|99|1|f\none\n")) << r.out << r.err;
  ShellResult odds = runShell(connectArgs({"-At", "-c", "select v from " + schema + ".\"" + odd + "\""}));
  EXPECT_EQ(odds.out, "CHANGED\n") << odds.err;

  // Refused before anything is sent (a value no boolean reads), failed at the
  // server (a value too large): no transaction stays open after either.
  for (const char* edit : {"\\edit 0 flag=maybe", "\\edit 0 Price=99999999999"}) {
    // The commands come on standard input, so the session goes on after the failed edit. now() is
    // the start of the transaction and statement_timestamp() the start of the statement: they are
    // equal when the select has a transaction to itself, and differ inside one opened earlier.
    // 99999999999 is beyond int4, whose largest value is 2147483647.
    ShellResult failed = runShell(connectArgs({"-At"}), "select id, \"Price\", flag from " + t +
                                                            ";\n" + edit +
                                                            "\nselect now() = statement_timestamp();\n");
    EXPECT_EQ(failed.status, 0) << edit << ": standard input exits 0, as psql's";
    EXPECT_TRUE(contains(failed.err, "ERROR")) << edit << failed.err;
    // The t is the answer of the last select. The row shown before it has three cells joined by
    // bars, so it cannot supply this line.
    EXPECT_TRUE(contains(failed.out, "\nt\n")) << edit << ": a transaction stayed open\n"
                                                << failed.out << failed.err;
  }
  setup({"\\exec drop schema " + schema + " cascade"});
}

// An edit whose row's values match many rows changes nothing: the engine
// undoes its UPDATE and pgshell reports the count (before: "Row 0 updated",
// with 61 rows changed).
TEST_F(ShellCommands, AnEditMatchingManyRowsReportsTheCountAndChangesNothing) {
  // All 61 rows hold the same country, so that value alone cannot single one out.
  std::string table = tableName("editmany");
  setup({"\\exec drop table if exists " + table, "\\exec create table " + table + " (id int4, country text)",
         "\\exec insert into " + table + " select g, 'FR' from generate_series(1, 61) g"});
  // The result shows three rows (ids 1 to 3) but only the country column, so the edit has just
  // country = 'FR' to find its row by. That matches the whole table, 61 rows, not the three shown.
  ShellResult r = runShell(withCommands(connectArgs(), {"select country from " + table + " where id < 4",
                                                        "\\edit 0 country=XX", "\\exec commit"}));
  EXPECT_EQ(r.status, 0) << "the last -c ran, as psql counts it";
  EXPECT_TRUE(contains(r.err, "ERROR (code 1009): update - 61 rows matched the row's values, not one")) << r.err;
  EXPECT_TRUE(contains(r.out, "Nothing was changed: the values of row 0 matched 61 rows of " + table)) << r.out;
  EXPECT_FALSE(contains(r.out, "updated in")) << r.out;
  // Counted after the commit in the run above, so a change left in the transaction would have been
  // made lasting and would be seen here.
  ShellResult after = runShell(connectArgs({"--json", "-c", "select count(*)::int4 from " + table + " where country = 'XX'"}));
  EXPECT_TRUE(contains(after.out, "\"rows\":[[0]]")) << after.out;
}

// Runs a failing select and then a good one in the same session; the second must still print its
// table.
TEST_F(ShellCommands, BadSqlFailsAsPsqlShowsItAndTheSessionGoesOn) {
  // psql's status is the last -c's: the failed one first leaves 0.
  ShellResult r = runShell(withCommands(connectArgs(), {"select nosuch from nowhere", "select 5 as five"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "ERROR:  relation \"nowhere\" does not exist\n"
                   "LINE 1: select nosuch from nowhere\n"
                   "                           ^\n");
  EXPECT_TRUE(contains(r.out, " five \n------\n    5\n(1 row)\n")) << r.out;

  // Here the failing command is the last one, so the status is 1. With --json the error is part of
  // the line on standard output, and columns and rows are there but empty.
  ShellResult json = runShell(connectArgs({"--json", "-c", "select nosuch from nowhere"}));
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(contains(json.out, "{\"command\":\"select nosuch from nowhere\",\"ok\":false,\"errorCode\":1004,"
                                 "\"errorMessage\":\"ERROR:  relation \\\"nowhere\\\" does not exist"))
      << json.out;
  EXPECT_TRUE(contains(json.out, "\"columns\":[],\"rows\":[]}")) << json.out;
}

// A notice leaves the status at 0 but still fills errorCode (1005) and errorMessage in the JSON
// line. A reader of that line has to take ok, not errorCode, as the sign of success.
TEST_F(ShellCommands, NoticesArePrintedAndDoNotFail) {
  ShellResult r = runShell(connectArgs({"-c", "\\exec drop table if exists sh_never_there"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "NOTICE:  table \"sh_never_there\" does not exist, skipping\n");
  ShellResult json = runShell(connectArgs({"--json", "-c", "\\exec drop table if exists sh_never_there"}));
  EXPECT_TRUE(contains(json.out, "{\"command\":\"\\\\exec drop table if exists sh_never_there\",\"ok\":true,"
                                 "\"errorCode\":1005,\"errorMessage\":\"NOTICE:  table"))
      << json.out;
}

// The script holds the places where splitting at semicolons goes wrong: one in a comment inside a
// statement over several lines, one inside quotes, two statements on one line, and a last
// statement with neither semicolon nor line end.
TEST_F(ShellCommands, ScriptFileRunsStatementsOverLinesAndMetaCommands) {
  TempDir dir;
  std::string table = tableName("script");
  std::string path = dir.path() + "/script.sql";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before pgshell opens it.
  std::ofstream(path) << "\\exec drop table if exists " << table << "\n"
                      << "create table " << table << " (\n  id int4, -- the key; not the end\n  name text\n);\n"
                      << "\\insert " << table << " id:integer=1 name:text='a; b'\n"
                      << "insert into " << table << " values (2, 'x'); select name from " << table
                      << " order by id;\n"
                      << "select count(*)::int4 as n\n  from " << table;
  ShellResult r = runShell(connectArgs({"--json", "-f", path}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // Six results for six commands: the drop, the create, \insert, the insert, the select of names
  // and the count. A split at the wrong semicolon would change this number.
  ASSERT_EQ(out.size(), 6u) << r.out;
  EXPECT_TRUE(contains(out[4], "\"rows\":[[\"a; b\"],[\"x\"]]")) << out[4];
  EXPECT_TRUE(contains(out[5], "\"rows\":[[2]]")) << out[5];

  // A script that cannot be opened gives status 1, not the 2 of a failed connection.
  ShellResult missing = runShell(connectArgs({"-f", dir.path() + "/nosuch.sql"}));
  EXPECT_EQ(missing.status, 1);
}

TEST_F(ShellCommands, ExpandedAndCsvOutputOfASmallTable) {
  std::string select = "select 1 as id, 'Ada, Countess' as name, null::text as note, true as ok";
  // The record line is as wide as the widest row: "name | Ada, Countess" has 20 characters, so 7
  // dashes follow the 13 of "-[ RECORD 1 ]". The null keeps its line with nothing after the bar.
  ShellResult expanded = runShell(withCommands(connectArgs(), {"\\x on", select}));
  EXPECT_EQ(expanded.out,
            "Expanded display is on.\n"
            "-[ RECORD 1 ]-------\n"
            "id   | 1\n"
            "name | Ada, Countess\n"
            "note | \n"
            "ok   | t\n"
            "\n");
  // Only the cell with a comma is quoted. \x was set in the other process and has no effect on
  // this one.
  ShellResult csv = runShell(connectArgs({"--csv", "-c", select}));
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "id,name,note,ok\n1,\"Ada, Countess\",,t\n");
}

TEST_F(ShellCommands, ConnectThroughTheFunction) {
  // Takes the other way of connecting that --connect offers and asks the server who is logged in,
  // which proves a working session and the right user at once.
  ShellResult r = runShell(connectArgs({"--connect", "function", "--json", "-c", "select current_user::text as u"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"rows\":[[\"" + env_.superuser + "\"]]")) << r.out;
}

TEST_F(ShellCommands, PasswordFromStandardInput) {
  // Written out rather than taken from connectArgs, because this login is for the user with a
  // password. The same arguments serve both runs; just the line on standard input differs.
  std::vector<std::string> args = {"--host", env_.gatewayHost, "--port", std::to_string(env_.gatewayPort),
                                   "--dbname", env_.database, "--user", env_.pwUser, "--password-stdin",
                                   "--json", "-c", "select current_user::text as u"};
  ShellResult right = runShell(args, env_.pwPassword + "\n");
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_TRUE(contains(right.out, "\"rows\":[[\"" + env_.pwUser + "\"]]")) << right.out;

  // A refused login is a failed connection: status 2 and a line whose command is "connect", since
  // the select never ran. The server's reason is kept in the message.
  ShellResult wrong = runShell(args, "not-the-password\n");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(contains(wrong.out, "{\"command\":\"connect\",\"ok\":false,\"errorCode\":1,\"errorMessage\":"))
      << wrong.out;
  EXPECT_TRUE(contains(wrong.out, "password authentication failed")) << wrong.out;
  // The real password must not appear on either stream, whether the login worked or not.
  for (const ShellResult* r : {&right, &wrong}) {
    EXPECT_FALSE(contains(r->out + r->err, env_.pwPassword));
  }
}

TEST_F(ShellCommands, WrongPortGivesTheConnectLine) {
  // Port 1 of the loopback: nothing listens there.
  std::vector<std::string> args = {"--host", "127.0.0.1", "--port", "1", "--dbname", "x", "--user", "x"};
  // A copy, so that args stays without --json for the second run.
  std::vector<std::string> jsonArgs = args;
  jsonArgs.push_back("--json");
  ShellResult json = runShell(withCommands(jsonArgs, {"select 1"}));
  EXPECT_EQ(json.status, 2);
  // The same failure has two wordings: a short message in JSON, and below it psql's text on
  // standard error, with standard output left empty.
  EXPECT_EQ(json.out, "{\"command\":\"connect\",\"ok\":false,\"errorCode\":1,\"errorMessage\":\"Invalid port or host\"}\n");

  ShellResult person = runShell(withCommands(args, {"select 1"}));
  EXPECT_EQ(person.status, 2);
  EXPECT_EQ(person.out, "");
  EXPECT_EQ(person.err,
            "psql: error: connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
            "\tIs the server running on that host and accepting TCP/IP connections?\n");
}

// Connects to the server's own port instead of the gateway's, so pggate has no part in this
// session.
TEST_F(ShellCommands, ServerOfANewerProtocolIsReachedDirectly) {
  // The server refuses protocol 1.0; the plugin connects again with 3.0 itself.
  ShellResult r = runShell({"--host", "127.0.0.1", "--port", std::to_string(env_.upstreamPort), "--dbname",
                            env_.database, "--user", env_.superuser, "--json", "-c", "select 1 as one"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"rows\":[[1]]")) << r.out;
}

// \datasource new and list, and \?, need no connection (nothing listens on
// port 1); a data source that does not open says why.
TEST_F(ShellCommands, DataSourcesWithoutAConnectionAndWhyOneDoesNotOpen) {
  // Moves the configuration directory to a temporary one, so the test neither reads nor changes
  // the data sources of the user who runs it.
  TempDir config;
  std::vector<EnvChange> env = {"XDG_CONFIG_HOME=" + config.path()};
  const std::vector<std::string> nowhere = {"--host", "127.0.0.1", "--port", "1"};
  auto noServer = [&](std::vector<std::string> more) {
    std::vector<std::string> arguments = nowhere;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  ShellResult help = runShell(noServer({"-c", "\\?"}), "", env);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(contains(help.out, "\\datasource new|list|open NAME")) << help.out;

  // The process id makes it unlikely that a database of this name exists.
  const std::string missing = "nosuch_db_" + std::to_string(::getpid());
  // The dialog's answers, one a line: host, port, database, user and an empty password. The data
  // source takes the name of the database.
  std::string answers = env_.gatewayHost + "\n" + std::to_string(env_.gatewayPort) + "\n" + missing + "\n" +
                        env_.superuser + "\n\n";
  ShellResult stored = runShell(noServer({"-c", "\\datasource new", "-c", "\\datasource list"}), answers, env);
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_TRUE(contains(stored.out, " " + missing + " | postgresql\n")) << stored.out;
  // The same arguments with a statement instead of a meta-command: now the connection is needed,
  // and its failure gives 2.
  ShellResult sql = runShell(noServer({"-c", "select 1"}), "", env);
  EXPECT_EQ(sql.status, 2) << "SQL still needs the server";

  // The stored host and port are good, so the connection gets as far as the server, and it is the
  // server's reason that must reach the user.
  ShellResult opened = runShell({"--datasource", missing, "-c", "select 1"}, "", env);
  EXPECT_EQ(opened.status, 2);
  EXPECT_TRUE(contains(opened.err, "database \"" + missing + "\" does not exist")) << opened.err;

  // The last two answers, user and password, are empty. Storing this succeeds; the lack of a user
  // is reported only when the data source is opened.
  std::string noUser = env_.gatewayHost + "\n" + std::to_string(env_.gatewayPort) + "\nnouser\n\n\n";
  ASSERT_EQ(runShell(noServer({"-c", "\\datasource new"}), noUser, env).status, 0);
  ShellResult lacking = runShell({"--datasource", "nouser", "-c", "select 1"}, "", env);
  EXPECT_TRUE(contains(lacking.err, "it names no user")) << lacking.err;
}

TEST_F(ShellCommands, StoredDataSourceReopensInANewProcess) {
  TempDir config;
  std::vector<EnvChange> env = {"XDG_CONFIG_HOME=" + config.path()};
  // The connection dialog's five answers come from standard input.
  std::string answers = env_.gatewayHost + "\n" + std::to_string(env_.gatewayPort) + "\n" + env_.database + "\n" +
                        env_.pwUser + "\n" + env_.pwPassword + "\n";
  // The dialog runs in a session connected by connectArgs, but what it stores comes from the
  // answers, with another user than the session's.
  ShellResult stored = runShell(withCommands(connectArgs(), {"\\datasource new", "\\datasource list"}), answers, env);
  ASSERT_EQ(stored.status, 0) << stored.err;
  EXPECT_TRUE(contains(stored.out, "Data source " + env_.database + " stored in " + config.path())) << stored.out;
  EXPECT_TRUE(contains(stored.out, " " + env_.database + " | postgresql\n")) << stored.out;

  // Only the name is given. That current_user is the password user shows that the login came from
  // the stored answers, read by a process that did not write them.
  ShellResult reopened =
      runShell({"--datasource", env_.database, "--json", "-c", "select current_user::text as u"}, "", env);
  EXPECT_EQ(reopened.status, 0) << reopened.err;
  EXPECT_TRUE(contains(reopened.out, "\"rows\":[[\"" + env_.pwUser + "\"]]")) << reopened.out;

  ShellResult unknown = runShell({"--datasource", "nosuch", "--json", "-c", "select 1"}, "", env);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(contains(unknown.out, "{\"command\":\"connect\",\"ok\":false,\"errorCode\":1,")) << unknown.out;

  // The same name again from a script: refused, the stored one kept.
  ShellResult again = runShell(withCommands(connectArgs(), {"\\datasource new"}), answers, env);
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(contains(again.err, "a data source named \"" + env_.database + "\" exists; it was not replaced"))
      << again.err;
  // Opening it once more shows that the refused second attempt left the stored one usable.
  ShellResult stillThere = runShell({"--datasource", env_.database, "-c", "select 1"}, "", env);
  EXPECT_EQ(stillThere.status, 0) << stillThere.err;

  // A dialog that ends before its last answer stores nothing.
  ShellResult cancelled = runShell(connectArgs({"-c", "\\datasource new"}), "h\n1\n", env);
  // Two answers of the five, then the input ends.
  EXPECT_EQ(cancelled.status, 1);
  EXPECT_TRUE(contains(cancelled.err, "no data source was stored")) << cancelled.err;
  for (const ShellResult* r : {&stored, &reopened}) EXPECT_FALSE(contains(r->out + r->err, env_.pwPassword));
}

TEST_F(ShellCommands, HelpSessionFactsAndTiming) {
  ShellResult r = runShell(withCommands(connectArgs(), {"\\?", "\\conninfo", "\\timing on", "select 1 as one"}));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* command : {"\\tables ", "\\fields TABLE", "\\indexes TABLE", "\\types ", "\\d[S+] [NAME]",
                              "\\d{t|i|v|m|s|E}[S+]", "\\l[+]", "\\sf[+] FUNCNAME", "\\exec SQL", "\\insert TABLE",
                              "\\edit ROW", "\\datasource new|list|open NAME", "\\conninfo", "\\timing",
                              "\\x ", "\\pset [NAME", "\\a ", "\\C [TITLE]", "\\? ", "\\q "}) {
    // The command has to begin a line of the output, either after a line end or at the very start,
    // which has none before it. A mention in the middle of another line does not count.
    EXPECT_TRUE(contains(r.out, std::string("\n") + command) || r.out.rfind(command, 0) == 0) << command;
  }
  EXPECT_TRUE(contains(r.out, "You are connected to database \"" + env_.database + "\" as user \"" +
                                  env_.superuser + "\" on host \"" + env_.gatewayHost + "\" at port \"" +
                                  std::to_string(env_.gatewayPort) + "\".\n"))
      << r.out;
  // The time itself varies, so the check stops at its label, which comes after the empty line that
  // closes the table.
  EXPECT_TRUE(contains(r.out, "(1 row)\n\nTime: ")) << r.out;

  ShellResult version = runShell({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 can match only at the start, so this is a test for the prefix and leaves
  // the version number open.
  EXPECT_EQ(version.out.rfind("pgshell ", 0), 0u) << version.out;
  // An unknown meta-command is a failed command with status 1; an unknown option, in the next
  // test, gives 2.
  ShellResult unknown = runShell(connectArgs({"-c", "\\nosuch"}));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "invalid command \\nosuch\n");
}

TEST_F(ShellCommands, CommandLineMistakes) {
  ShellResult unknown = runShell({"--nosuch"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(contains(unknown.err, "unknown option")) << unknown.err;
  ShellResult help = runShell({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "--password-stdin")) << help.out;
  // A plugin that cannot be loaded is reported before any connection: the line names "load" as its
  // command where a failed login has "connect", and the status is 2 for both.
  ShellResult plugin = runShell({"--plugin", "/nonexistent/libpgplugin.so", "--json", "-c", "select 1"});
  EXPECT_EQ(plugin.status, 2);
  EXPECT_TRUE(contains(plugin.out, "\"command\":\"load\",\"ok\":false")) << plugin.out;
}

}  // namespace
}  // namespace shelltest
