// Gathering input lines into meta-commands and SQL statements.
#include "shell/statement_buffer.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

// Lines through addLine, or through takeLine (which takes a line's bytes over
// when nothing is pending): both must give the same commands.
std::vector<std::string> feed(const std::vector<std::string>& lines, std::string* rest = nullptr,
                              bool take = false,
                              pgsql::PlainLiterals plain = pgsql::PlainLiterals::Backslash) {
  StatementBuffer buffer;
  buffer.setPlainLiterals(plain);
  std::vector<std::string> commands;
  for (const std::string& line : lines) {
    for (std::string& command : take ? buffer.takeLine(std::string(line)) : buffer.addLine(line))
      commands.push_back(std::move(command));
  }
  if (rest) *rest = buffer.takePending();
  return commands;
}

TEST(StatementBuffer, SplitsAtSemicolonsOutsideQuotesAndComments) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> commands;
    std::string rest;
  };
  const Case cases[] = {
      {{"select 1;"}, {"select 1;"}, ""},
      {{"select 1; select 2;"}, {"select 1;", "select 2;"}, ""},
      {{"select", "  1", ";"}, {"select\n  1\n;"}, ""},
      {{"select 'a;b';"}, {"select 'a;b';"}, ""},
      {{"select 'it''s;';"}, {"select 'it''s;';"}, ""},
      {{"select 'a\\';b';"}, {"select 'a\\';b';"}, ""},
      {{"select \"a;b\" from t;"}, {"select \"a;b\" from t;"}, ""},
      {{"select 1 -- no; end", "+ 1;"}, {"select 1 -- no; end\n+ 1;"}, ""},
      {{"select /* a; /* nested; */ b; */ 1;"}, {"select /* a; /* nested; */ b; */ 1;"}, ""},
      {{"select $$a;b$$;"}, {"select $$a;b$$;"}, ""},
      {{"select $x$ a; $$ ; $x$;"}, {"select $x$ a; $$ ; $x$;"}, ""},
      {{"select $1;"}, {"select $1;"}, ""},
      {{"select 'open;", "still;'", ";"}, {"select 'open;\nstill;'\n;"}, ""},
      {{"select 1"}, {}, "select 1"},
      {{"select 1; select"}, {"select 1;"}, "select"},
      {{";", " ; ;"}, {}, ""},
      {{"-- only a comment", "/* and this */"}, {}, ""},
      // Read as the server reads it.
      {{"select 1 -- c\r; select 2;"}, {"select 1 -- c\r;", "select 2;"}, ""},
      {{"select U&'\\'; select 2;"}, {"select U&'\\';", "select 2;"}, ""},
      {{"select a$$b$ ; $$;"}, {"select a$$b$ ;"}, "$$;"},
      {{"select /* a", "/* b */ ; */ 1;"}, {"select /* a\n/* b */ ; */ 1;"}, ""},
      {{"select E'a'", "'b;'; select 2;"}, {"select E'a'\n'b;';", "select 2;"}, ""},
      {{"select $f$", "$f", "$;$f$;"}, {"select $f$\n$f\n$;$f$;"}, ""},
  };
  for (const Case& c : cases) {
    for (bool take : {false, true}) {
      std::string rest;
      EXPECT_EQ(feed(c.lines, &rest, take), c.commands) << c.lines[0] << (take ? " (taken)" : "");
      EXPECT_EQ(rest, c.rest) << c.lines[0] << (take ? " (taken)" : "");
    }
  }
}

// Under standard literals (psql's reading with standard_conforming_strings
// on) a backslash escapes nothing in '...'; E'...' keeps its escapes.
TEST(StatementBuffer, PlainLiteralsEndAsTheConnectionReadsThem) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> commands;
    std::string rest;
  };
  const Case cases[] = {
      {{"select 'C:\\'; select 2;"}, {"select 'C:\\';", "select 2;"}, ""},
      {{"select length('C:\\temp\\new'), 'a1' ~ '\\d';"},
       {"select length('C:\\temp\\new'), 'a1' ~ '\\d';"}, ""},
      {{"select E'a\\';b'; select 2;"}, {"select E'a\\';b';", "select 2;"}, ""},
      {{"select 'it''s;'; select 3;"}, {"select 'it''s;';", "select 3;"}, ""},
  };
  for (const Case& c : cases) {
    std::string rest;
    EXPECT_EQ(feed(c.lines, &rest, false, pgsql::PlainLiterals::Standard), c.commands) << c.lines[0];
    EXPECT_EQ(rest, c.rest) << c.lines[0];
  }
}

// A ';' inside parentheses or inside the BEGIN ... END body of a routine ends
// nothing, as psql reads it; the transaction word BEGIN is left alone.
TEST(StatementBuffer, RoutineBodiesAndRuleActionsStayWhole) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> commands;
    std::string rest;
  };
  const Case cases[] = {
      {{"CREATE PROCEDURE p() LANGUAGE sql", "BEGIN ATOMIC", "  insert into t values (1);",
        "  insert into t values (2);", "END;", "select 1;"},
       {"CREATE PROCEDURE p() LANGUAGE sql\nBEGIN ATOMIC\n  insert into t values (1);\n"
        "  insert into t values (2);\nEND;",
        "select 1;"},
       ""},
      {{"create or replace function f(x int) returns text language sql begin atomic;",
        "select case when x > 0 then 'p;' else 'n' end;", "select case x when 1 then 'a' end; end;"},
       {"create or replace function f(x int) returns text language sql begin atomic;\n"
        "select case when x > 0 then 'p;' else 'n' end;\n"
        "select case x when 1 then 'a' end; end;"},
       ""},
      {{"CREATE FUNCTION f() RETURNS int RETURN (select 1); select 2;"},
       {"CREATE FUNCTION f() RETURNS int RETURN (select 1);", "select 2;"}, ""},
      {{"CREATE FUNCTION g() RETURNS int AS $$ begin; $$ LANGUAGE sql; select 3;"},
       {"CREATE FUNCTION g() RETURNS int AS $$ begin; $$ LANGUAGE sql;", "select 3;"}, ""},
      {{"CREATE RULE r AS ON INSERT TO t DO ALSO (", "  insert into log values (1);",
        "  insert into log values (2)", ");", "select 4;"},
       {"CREATE RULE r AS ON INSERT TO t DO ALSO (\n  insert into log values (1);\n"
        "  insert into log values (2)\n);",
        "select 4;"},
       ""},
      {{"begin; insert into t values (1); end;"},
       {"begin;", "insert into t values (1);", "end;"}, ""},
      {{"select case when true then 1 end; select 5;"},
       {"select case when true then 1 end;", "select 5;"}, ""},
      {{"create table begin_t (x int); select 6;"},
       {"create table begin_t (x int);", "select 6;"}, ""},
      {{"select (1;", "select 7);"}, {"select (1;\nselect 7);"}, ""},
      {{"select 1); select 8;"}, {"select 1);", "select 8;"}, ""},
      {{"CREATE FUNCTION h() RETURNS int BEGIN ATOMIC select 1;"}, {},
       "CREATE FUNCTION h() RETURNS int BEGIN ATOMIC select 1;"},
  };
  for (const Case& c : cases) {
    for (bool take : {false, true}) {
      std::string rest;
      EXPECT_EQ(feed(c.lines, &rest, take), c.commands) << c.lines[0] << (take ? " (taken)" : "");
      EXPECT_EQ(rest, c.rest) << c.lines[0] << (take ? " (taken)" : "");
    }
  }
}

TEST(StatementBuffer, BackslashLinesAreMetaCommandsUnlessSqlIsPending) {
  std::string rest;
  EXPECT_EQ(feed({"  \\dt  ", "\\insert t a:text='x; y'"}, &rest),
            (std::vector<std::string>{"\\dt", "\\insert t a:text='x; y'"}));
  EXPECT_EQ(rest, "");
  // Inside a statement a backslash is SQL text.
  EXPECT_EQ(feed({"select", "\\dt", ";"}), (std::vector<std::string>{"select\n\\dt\n;"}));
}

TEST(StatementBuffer, PendingAndClear) {
  StatementBuffer buffer;
  EXPECT_FALSE(buffer.pending());
  buffer.addLine("select 'x");
  EXPECT_TRUE(buffer.pending());
  buffer.clear();
  EXPECT_FALSE(buffer.pending());
  // The quote was dropped with the text: a new statement starts clean.
  EXPECT_EQ(buffer.addLine("select 1;"), std::vector<std::string>{"select 1;"});
}

// The server gets the statement as psql sends it, its ';' kept, so an
// error's position and LINE read as psql's ("at or near ";"").
TEST(SqlForEngine, KeepsTheSemicolonAndDropsOuterBlanks) {
  EXPECT_EQ(sqlForEngine("  select * from t ;  "), "select * from t ;");
  EXPECT_EQ(sqlForEngine("select 1 +;"), "select 1 +;");
  EXPECT_EQ(sqlForEngine("select ';'"), "select ';'");
}

}  // namespace
}  // namespace pgshell
