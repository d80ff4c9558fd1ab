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
    for (InputCommand& command : take ? buffer.takeLine(std::string(line)) : buffer.addLine(line))
      commands.push_back(std::move(command.text));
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

TEST(StatementBuffer, BackslashLinesAreMetaCommands) {
  std::string rest;
  EXPECT_EQ(feed({"  \\dt  ", "\\insert t a:text='x; y' b:text=\\N"}, &rest),
            (std::vector<std::string>{"\\dt", "\\insert t a:text='x; y' b:text=\\N"}));
  EXPECT_EQ(rest, "");
}

// A backslash the lexer reads as code starts a meta-command on any line, also
// inside a statement being typed; the text typed so far is the query buffer.
TEST(StatementBuffer, MetaCommandsEndTheStatementWherePsqlWould) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> commands;  // each meta-command's text, then [its query buffer]
    std::string rest;
  };
  const Case cases[] = {
      // \g on the next line, or on the same one, takes the statement.
      {{"select 1", "\\g"}, {"\\g [select 1]"}, ""},
      {{"select 1 \\gx"}, {"\\gx [select 1 ]"}, ""},
      {{"select", "  2 \\gset p_"}, {"\\gset p_ [select\n  2 ]"}, ""},
      // \q on a continuation line quits; the statement never runs.
      {{"select 1", "\\q"}, {"\\q"}, "select 1"},
      // Other commands leave the statement to be ended later.
      {{"select 1", "\\echo hi", "+ 1;"}, {"\\echo hi", "select 1\n+ 1;"}, ""},
      // \p copies the buffer, \r takes it.
      {{"select 1", "\\p", "\\r"}, {"\\p [select 1]", "\\r [select 1]"}, ""},
      // Arguments end at the next unquoted backslash; "\\\\" goes back to SQL.
      {{"\\echo a \\echo b"}, {"\\echo a", "\\echo b"}, ""},
      {{"\\echo 'a\\b' \"c\\d\" `e\\f` \\\\ select 2;"},
       {"\\echo 'a\\b' \"c\\d\" `e\\f`", "select 2;"},
       ""},
      {{"\\set x 1 \\\\ select :x"}, {"\\set x 1"}, "select :x"},
      // A backslash in a literal, a quoted name, a dollar quote or a comment is text.
      {{"select '\\g', \"\\g\", $$\\g$$ /* \\g */ -- \\g", ";"},
       {"select '\\g', \"\\g\", $$\\g$$ /* \\g */ -- \\g\n;"},
       ""},
      {{"select 'a", "\\g", "';"}, {"select 'a\n\\g\n';"}, ""},
      // \copy, \! and pgshell's \insert take the whole line, backslashes and all.
      {{"\\copy t from 'x' \\g"}, {"\\copy t from 'x' \\g"}, ""},
  };
  for (const Case& c : cases) {
    StatementBuffer buffer;
    std::vector<std::string> got;
    for (const std::string& line : c.lines) {
      for (const InputCommand& command : buffer.addLine(line)) {
        EXPECT_EQ(command.meta, command.text[0] == '\\') << command.text;
        got.push_back(command.query ? command.text + " [" + *command.query + "]" : command.text);
      }
    }
    EXPECT_EQ(got, c.commands) << c.lines[0];
    EXPECT_EQ(buffer.takePending(), c.rest) << c.lines[0];
  }
}

TEST(StatementBuffer, BackslashesAreSqlTextWhenMetaCommandsAreOff) {
  StatementBuffer buffer;
  buffer.setMetaCommands(false);
  EXPECT_TRUE(buffer.addLine("select 1 \\gset").empty());
  const std::vector<InputCommand> commands = buffer.addLine(";");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].text, "select 1 \\gset\n;");
  EXPECT_FALSE(commands[0].meta);
}

// What the prompt's %R shows for a statement left open.
TEST(StatementBuffer, WhereTheUnfinishedInputStands) {
  using W = StatementBuffer::Within;
  const std::pair<const char*, W> cases[] = {
      {"select 1", W::Nothing},       {"select 'a", W::Literal},
      {"select \"a", W::QuotedName},  {"select $x$ a", W::DollarQuote},
      {"select /* a", W::Comment},    {"select (1", W::Parentheses},
      {"select 'a' ", W::Nothing},
  };
  for (const auto& [line, within] : cases) {
    StatementBuffer buffer;
    buffer.setPlainLiterals(pgsql::PlainLiterals::Standard);
    static_cast<void>(buffer.addLine(line));
    EXPECT_EQ(buffer.within(), within) << line;
  }
}

TEST(StatementBuffer, PendingAndClear) {
  StatementBuffer buffer;
  EXPECT_FALSE(buffer.pending());
  buffer.addLine("select 'x");
  EXPECT_TRUE(buffer.pending());
  buffer.clear();
  EXPECT_FALSE(buffer.pending());
  // The quote was dropped with the text: a new statement starts clean.
  const std::vector<InputCommand> commands = buffer.addLine("select 1;");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].text, "select 1;");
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
