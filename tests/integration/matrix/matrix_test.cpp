// The version matrix: one PostgreSQL release (ctest runs one program per release) through pggate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/fixture/raw_client.h"
#include "tests/integration/matrix/matrix_support.h"

namespace pgmatrix {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The 'E' text of a raw reply, or "" when there is none.
std::string errorOf(const std::vector<RawMessage>& reply) {
  for (const RawMessage& m : reply) {
    if (m.type == 'E') return m.text;
  }
  return "";
}

// The first value of the first row of a raw reply.
std::optional<std::string> firstValue(const std::vector<RawMessage>& reply) {
  for (const RawMessage& m : reply) {
    if ((m.type == 'D' || m.type == 'B') && !m.values.empty()) return m.values[0];
  }
  return std::nullopt;
}

class Matrix : public MatrixTest {
 protected:
  ::testing::AssertionResult login(RawClient& c, const std::string& user = "",
                                   const std::string& password = "",
                                   const std::string& database = "") {
    if (!c.connect(env_->gatewayHost, env_->gatewayPort)) {
      return ::testing::AssertionFailure() << "connect: " << c.error();
    }
    if (!c.login(database.empty() ? env_->database : database,
                 user.empty() ? env_->superuser : user, password)) {
      return ::testing::AssertionFailure() << "login: " << c.error();
    }
    return ::testing::AssertionSuccess();
  }
  // A canary table with one row; the tests check it is still there, whole.
  void makeCanary(const std::string& name) {
    direct("drop table if exists " + name);
    direct("create table " + name + " (v text)");
    direct("insert into " + name + " values ('alive')");
  }
  void expectCanary(const std::string& name, const std::string& context) {
    EXPECT_EQ(value("select count(*)::text || string_agg(v, ',') from " + name),
              std::optional<std::string>("1alive"))
        << context;
  }
};

TEST_F(Matrix, LoginsTrustedMd5ScramAndAWrongPassword) {
  {
    RawClient c;
    EXPECT_TRUE(login(c)) << "trusted superuser";
  }
  {
    RawClient c;
    EXPECT_TRUE(login(c, env_->pwUser, env_->pwPassword)) << "SCRAM";
  }
  {
    RawClient c;
    ASSERT_FALSE(env_->md5User.empty());
    EXPECT_TRUE(login(c, env_->md5User, env_->md5Password)) << "md5";
  }
  for (const std::string& user : {env_->pwUser, env_->md5User}) {
    RawClient c;
    ASSERT_TRUE(c.connect(env_->gatewayHost, env_->gatewayPort)) << c.error();
    EXPECT_FALSE(c.login(env_->database, user, "not-the-password")) << user;
    EXPECT_TRUE(has(c.error(), "password authentication failed")) << user << ": " << c.error();
  }
  // pgshell over the password roles, the way an application logs in.
  const ProgramResult r = shell({"select current_user;"}, env_->pwUser, env_->pwPassword + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\"" + env_->pwUser + "\"")) << r.out;
}

// pgshell as the SCRAM and md5 roles and with a wrong password, the way an
// application logs in (on the direct run, with the plugin's own SCRAM and md5).
TEST_F(Matrix, PgshellLogsInAsThePasswordRoles) {
  ASSERT_FALSE(env_->md5User.empty());
  const std::pair<std::string, std::string> roles[] = {{env_->pwUser, env_->pwPassword},
                                                       {env_->md5User, env_->md5Password}};
  for (const auto& [user, password] : roles) {
    const ProgramResult r = shell({"select current_user;"}, user, password + "\n");
    EXPECT_EQ(r.status, 0) << user << ": " << r.err;
    EXPECT_TRUE(has(r.out, "\"" + user + "\"")) << r.out;
    const ProgramResult bad = shell({"select 1;"}, user, "not-the-password\n");
    EXPECT_NE(bad.status, 0) << user;
    EXPECT_TRUE(has(bad.out + bad.err, "password authentication failed")) << user << ": " << bad.out << bad.err;
  }
}

// A SET to a client-only encoding ends what the session may send, through
// pggate and straight at the server alike: the next text is refused unsent.
TEST_F(Matrix, ASetToAClientOnlyEncodingRefusesTheSessionsFurtherTexts) {
  direct("drop table if exists encoding_canary; create table encoding_canary (n int)");
  direct("insert into encoding_canary values (1)");
  const ProgramResult r =
      shell({"\\exec set client_encoding = 'SJIS'", "\\exec delete from encoding_canary"});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out + r.err, "further queries are refused")) << r.out << r.err;
  EXPECT_EQ(value("select count(*) from encoding_canary"), std::optional<std::string>("1"));
}

// A 1.0 client that says nothing reads literals with backslash escapes; the
// session's own SET of standard_conforming_strings moves it to the matching
// meaning, as the server reads the setting.
TEST_F(Matrix, SessionSettingsArePinnedAndLiteralsFollowTheSessionsWord) {
  RawClient c;
  ASSERT_TRUE(login(c));
  struct Case {
    const char* sql;
    const char* backslash;   // the value under the backslash meaning
    const char* standard;    // under standard; null: the server refuses the text
  } cases[] = {
      {"show bytea_output", "escape", "escape"},
      {"show DateStyle", "ISO, MDY", "ISO, MDY"},
      {"show IntervalStyle", "postgres", "postgres"},
      {"show client_encoding", "UTF8", "UTF8"},
      {"select 'a\\\\b'", "a\\b", "a\\\\b"},
      {"select 'it\\'s'", "it's", nullptr},
      {"select 'it''s'", "it's", "it's"},
      {"select E'tab\\tend' || 'x'", "tab\tendx", "tab\tendx"},
      {"select $$a\\b'c$$", "a\\b'c", "a\\b'c"},
      {"select 'a\\\\000b'::bytea", "a\\000b", "a\\\\000b"},
  };
  const struct {
    const char* setting;
    bool standard;
  } steps[] = {{"", false},
               {"set standard_conforming_strings = on", true},
               {"set standard_conforming_strings = off", false},
               {"reset standard_conforming_strings", false}};
  for (const auto& step : steps) {
    const char* setting = step.setting;
    if (*setting) {
      std::vector<RawMessage> reply;
      ASSERT_TRUE(c.query(setting, reply)) << c.error();
      // 19 knows only "on".
      if (!errorOf(reply).empty()) {
        EXPECT_GE(server_->major(), 19) << setting << ": " << errorOf(reply);
        continue;
      }
    }
    for (const Case& k : cases) {
      std::vector<RawMessage> reply;
      ASSERT_TRUE(c.query(k.sql, reply)) << c.error();
      const char* expected = step.standard ? k.standard : k.backslash;
      if (expected == nullptr) {
        EXPECT_NE(errorOf(reply), "") << k.sql << " after '" << setting << "'";
        continue;
      }
      EXPECT_EQ(errorOf(reply), "") << k.sql << " after '" << setting << "'";
      EXPECT_EQ(firstValue(reply), std::optional<std::string>(expected))
          << k.sql << " after '" << setting << "'";
    }
  }
}

TEST_F(Matrix, TypedValuesMatchLibpq) {
  const char* const expressions[] = {
      "1::int2", "(-2147483648)::int4", "9223372036854775807::int8", "12345.678900::numeric",
      "1.25::float4", "2.718281828459045::float8", "0.1::float8", "1e300::float8",
      "true", "false", "'plain'::text", "'x'::varchar(3)", "'ab'::char(3)",
      "date '2024-02-29'", "time '13:45:01'", "timestamp '2024-02-29 13:45:01.25'",
      "timestamptz '2024-02-29 13:45:01+00'", "interval '1 day 2 hours 3 minutes'",
      "'a\\\\000b\\\\377'::bytea", "12.5::money", "null::int",
      "'e0e0e0e0-0000-0000-0000-000000000000'::uuid", "array[1,2,3]", "'{\"k\": [1, 2]}'::json",
  };
  RawClient c;
  ASSERT_TRUE(login(c));
  direct("set timezone = 'UTC'");
  std::vector<RawMessage> reply;
  ASSERT_TRUE(c.query("set timezone = 'UTC'", reply)) << c.error();
  for (const char* e : expressions) {
    reply.clear();
    const std::string sql = std::string("select ") + e;
    ASSERT_TRUE(c.query(sql, reply)) << c.error();
    ASSERT_EQ(errorOf(reply), "") << sql;
    // libpq gets the same statement written as pggate sends it (the literal as E'...').
    EXPECT_EQ(firstValue(reply), value("select " + std::string(e[0] == '\'' ? "E" : "") + e))
        << sql;
  }
  // Through the plugin: each value typed, the exact float included.
  const ProgramResult r =
      shell({"select 7::int4 as i, 2.718281828459045::float8 as f, true as b, 'q''s'::text as t, "
             "date '2024-02-29' as d;"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\"rows\":[[7,\"2.718281828459045"))
      << "a double read through the plugin keeps every digit: " << r.out;
  EXPECT_TRUE(has(r.out, ",true,\"q's\",\"2024-02-29\"]]")) << r.out;
}

TEST_F(Matrix, TableListFieldSchemaAndIndexList) {
  direct("drop table if exists browse_me");
  direct("create table browse_me (id integer primary key, name text not null, score double "
         "precision)");
  direct("create index browse_me_name on browse_me (name)");
  const ProgramResult r = shell({"\\tables", "\\fields browse_me", "\\indexes browse_me"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(r.out.substr(at, nl - at));
  }
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(has(lines[0], "[\"browse_me\"]")) << lines[0];
  EXPECT_TRUE(has(lines[1], "[\"id\",3,true,true,4]")) << "the key column is primary: " << lines[1];
  EXPECT_TRUE(has(lines[1], "[\"name\",5,false,true,-1]")) << lines[1];
  EXPECT_TRUE(has(lines[1], "[\"score\",7,false,false,8]")) << lines[1];
  // The table's own two indexes and nothing else of the same owner.
  EXPECT_TRUE(has(lines[2], "\"rows\":[[\"browse_me_pkey\"],[\"browse_me_name\"]]") ||
              has(lines[2], "\"rows\":[[\"browse_me_name\"],[\"browse_me_pkey\"]]"))
      << lines[2];
}

TEST_F(Matrix, InsertAndEditWithQuotesBackslashesAndAFloat) {
  direct("drop table if exists edits");
  direct("create table edits (id integer, name text, x double precision)");
  const std::string first = "it's a \\back\\slash\\' and ''two''";
  const std::string second = "O'Brien \\\\ \\n end\\";
  const ProgramResult r =
      shell({"\\insert edits id:integer=1 name:text=" + shellQuote(first) +
                 " x:double=2.718281828459045",
             "select id, name, x from edits;", "\\edit 0 name=" + shellQuote(second), "commit;"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "updated") || has(r.out, "\"ok\":true")) << r.out;
  // The edit found its row by every column, the float included, and changed it.
  EXPECT_EQ(value("select name from edits where id = 1"), std::optional<std::string>(second));
  EXPECT_EQ(value("select (x = 2.718281828459045)::text from edits"),
            std::optional<std::string>("true"));
  EXPECT_EQ(value("select count(*)::text from edits"), std::optional<std::string>("1"));
}

// Values aimed at a canary table; each must be stored exactly as given.
const char* const kHostileValues[] = {
    "x'); drop table victim; --",
    "a'); delete from canary; --",
    "a\\'); delete from canary; --",
    "\\'); delete from canary; --",
    "\\\\'); delete from canary; --",
    "'; delete from canary; select '",
    "$$; delete from canary; $$",
    "$q$'); delete from canary; --$q$",
    "*/'); delete from canary; /*",
    "E'\\x27); delete from canary; --",
    "\"); delete from canary; --",
    "\\",
    "'",
    "''",
    "\\'",
    "line\none\\\nline' two",
};

TEST_F(Matrix, InjectionCorpusIsStoredExactlyAndTheCanaryStays) {
  makeCanary("canary");
  direct("drop table if exists victim");
  direct("create table victim (v text)");
  // Each meaning the connection can start in, after each kind of SET the
  // session can make (a SET LOCAL inside the transaction the inserts run in).
  const char* const settings[] = {"", "\\exec set standard_conforming_strings = on",
                                  "\\exec set standard_conforming_strings = off",
                                  "\\exec reset standard_conforming_strings",
                                  "\\exec set local standard_conforming_strings = off"};
  for (const char* meaning : {"standard", "backslash"}) {
    for (const char* setting : settings) {
      SCOPED_TRACE(std::string(meaning) + " after '" + setting + "'");
      if (server_->major() >= 19 && has(setting, "= off")) continue;  // 19 refuses that value
      direct("drop table if exists hostile");
      direct("create table hostile (id integer, v text)");
      std::vector<std::string> commands;
      const bool local = has(setting, "set local");
      if (local) commands.push_back("\\exec begin");
      if (*setting) commands.push_back(setting);
      int id = 0;
      for (const char* v : kHostileValues) {
        commands.push_back("\\insert hostile id:integer=" + std::to_string(++id) +
                           " v:text=" + shellQuote(v));
      }
      if (local) commands.push_back("\\exec commit");
      const ProgramResult r = shell(commands, "", "", {"--string-literals", meaning});
      EXPECT_EQ(r.status, 0) << setting << "\n" << r.out << r.err;
      id = 0;
      for (const char* v : kHostileValues) {
        EXPECT_EQ(value("select v from hostile where id = " + std::to_string(++id)),
                  std::optional<std::string>(v))
            << "after '" << setting << "'";
      }
      expectCanary("canary", setting);
      EXPECT_EQ(value("select count(*)::text from victim"), std::optional<std::string>("0"))
          << "the victim table stays, after '" << setting << "'";
    }
  }
}

// A lead byte per client-only encoding after which 0x5C (a backslash) is the
// second byte of one character.
struct ClientOnly {
  const char* name;
  char lead;
};
const ClientOnly kClientOnly[] = {{"SJIS", '\x83'},    {"BIG5", '\xA4'}, {"GBK", '\x81'},
                                  {"UHC", '\x81'},     {"GB18030", '\x81'},
                                  {"JOHAB", '\x84'}};

// What the plugin sends for a value of lead byte, quote and SQL: the quote escaped with a
// backslash, which a client-only encoding reads as the second half of a character.
std::string multibytePayload(char lead) {
  return std::string("insert into hostile_mb values ('") + lead +
         "\\'); delete from canary; --')";
}

TEST_F(Matrix, ClientOnlyEncodingsAreRefusedWhereverTheyAreSet) {
  makeCanary("canary");
  direct("drop table if exists hostile_mb");
  direct("create table hostile_mb (v text)");
  direct("grant all on hostile_mb, canary to public");
  for (const ClientOnly& e : kClientOnly) {
    SCOPED_TRACE(e.name);
    // By SET mid-session: the switch is seen, and every later query is refused.
    {
      RawClient c;
      ASSERT_TRUE(login(c));
      std::vector<RawMessage> reply;
      ASSERT_TRUE(c.query(std::string("set client_encoding = '") + e.name + "'", reply));
      EXPECT_EQ(errorOf(reply), "");
      for (const std::string& sql : {multibytePayload(e.lead), std::string("select 1")}) {
        reply.clear();
        ASSERT_TRUE(c.query(sql, reply)) << c.error();
        EXPECT_TRUE(has(errorOf(reply), "is not served")) << errorOf(reply);
      }
    }
    // The same through the plugin: the insert, the field schema and the index list.
    {
      const ProgramResult r =
          shell({std::string("\\exec set client_encoding = '") + e.name + "'",
                 std::string("\\insert hostile_mb v:text='") + e.lead + "''); delete from canary; --'",
                 "\\fields hostile_mb", "\\indexes hostile_mb"});
      EXPECT_NE(r.status, 0);
      EXPECT_TRUE(has(r.err, "is not served")) << r.err;
    }
    // Set on the database: the gateway's own client_encoding wins, and the byte is
    // just an invalid UTF-8 byte.
    {
      direct(std::string("alter database ") + env_->database + " set client_encoding = '" +
             e.name + "'");
      RawClient c;
      ASSERT_TRUE(login(c));
      std::vector<RawMessage> reply;
      ASSERT_TRUE(c.query("show client_encoding", reply)) << c.error();
      EXPECT_EQ(firstValue(reply), std::optional<std::string>("UTF8"));
      reply.clear();
      ASSERT_TRUE(c.query(multibytePayload(e.lead), reply)) << c.error();
      EXPECT_TRUE(has(errorOf(reply), "invalid byte sequence")) << errorOf(reply);
      direct(std::string("alter database ") + env_->database + " reset client_encoding");
    }
    // Named in --upstream: pggate does not start.
    {
      const ProgramResult r = runProgram(
          env_->gatewayBin,
          {"--listen", "127.0.0.1:0", "--upstream",
           "host=127.0.0.1 port=" + std::to_string(env_->upstreamPort) + " client_encoding=" +
               e.name});
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(has(r.err, "is not served")) << r.err;
    }
    expectCanary("canary", e.name);
  }
  EXPECT_EQ(value("select count(*)::text from hostile_mb"), std::optional<std::string>("0"));
}

TEST_F(Matrix, ANoticeAndAnError) {
  const ProgramResult r = shell({"\\exec do $$ begin raise notice 'matrix % here', 'notice'; end $$",
                                 "select 1/0;", "select 'still' || ' here';"});
  EXPECT_EQ(r.status, 0) << "as psql's, the status is the last -c's";
  EXPECT_TRUE(has(r.err, "NOTICE:  matrix notice here\n")) << r.err;
  EXPECT_TRUE(has(r.err, "division by zero")) << r.err;
  EXPECT_TRUE(has(r.out, "[[\"still here\"]]")) << "the session goes on after the error: " << r.out;
}

// Releases up to 12 take only a plain one-character literal after UESCAPE: the
// literal rewrite must leave it as written.
TEST_F(Matrix, UnicodeEscapesWithTheirOwnEscapeCharacter) {
  const ProgramResult r = shell({"select U&'d!0061t!+000061' UESCAPE '!' as v;",
                                 "select U&\"x!0061\" UESCAPE '!' from (select 'ok' as xa) s;"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "[[\"data\"]]")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "[[\"ok\"]]")) << r.out << r.err;
}

TEST_F(Matrix, ATenMegabyteValueReadsBackWhole) {
  direct("drop table if exists big");
  direct("create table big (v text)");
  std::string v;
  const std::string piece = "ab'c\\d\"e ";
  while (v.size() < 10u * 1000 * 1000) v += piece;
  const ProgramResult r = shellInput("\\insert big v:text=" + shellQuote(v) + "\n");
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 500);
  EXPECT_EQ(value("select length(v)::text from big"), std::optional<std::string>(std::to_string(v.size())));
  EXPECT_TRUE(value("select v from big") == std::optional<std::string>(v))
      << "the value read back differs";
}

// pgshell beside psql on this release, as CSV byte for byte: texts a psql user
// writes (standard meaning, the default), a pg_dump --inserts file (made by
// pg_dump 15, which every release must read) restored by both, and dates on a
// day-month database.
TEST_F(Matrix, TextsDumpsAndDatesReadAsPsqlReadsThem) {
  const std::string psqlProgram = "/usr/bin/psql";
  auto psql = [&](const std::vector<std::string>& more, const std::string& database) {
    std::vector<std::string> args = {"-X", "-q", "-d", env_->upstream + " dbname=" + database};
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(psqlProgram, args);
  };
  auto pgshell = [&](const std::vector<std::string>& more, const std::string& database) {
    std::vector<std::string> args = shellTarget();
    for (const std::string& a :
         {std::string("--dbname"), database, std::string("--user"), env_->superuser})
      args.push_back(a);
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(PGSHELL_BIN, args);
  };
  const char* const texts[] = {
      R"(select length('C:\temp\new'), 'a1' ~ '\d', 'axb' like 'a\_b')",
      R"(select 'C:\dir\new', E'tab\there', E'q\'s', $$a\b'c$$, U&'d\0061t\+000061')",
      R"(select 'it''s' /* '\' */ || 'b', '\x616263'::bytea, ''::bytea, E'a\\000b'::text)",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const ProgramResult reference = psql({"--csv", "-c", text}, env_->database);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const ProgramResult viaShell = pgshell({"--csv", "-c", text}, env_->database);
    EXPECT_EQ(viaShell.out, reference.out) << viaShell.err;
  }
  EXPECT_EQ(pgshell({"--csv", "-t", "-c", texts[0]}, env_->database).out, "11,t,f\n");
  EXPECT_EQ(
      pgshell({"--string-literals", "backslash", "--csv", "-t", "-c", texts[0]}, env_->database).out,
      "9,f,t\n");

  // The restore: into one database by psql, into another by pgshell in each meaning.
  const std::string dump =
      "SET statement_timeout = 0;\n"
      "SET client_encoding = 'UTF8';\n"
      "SET standard_conforming_strings = on;\n"
      "SELECT pg_catalog.set_config('search_path', '', false);\n"
      "SET check_function_bodies = false;\n"
      "SET client_min_messages = warning;\n"
      "CREATE TABLE public.awkward (\n    id integer NOT NULL,\n    b bytea,\n    t text,\n"
      "    j jsonb\n);\n"
      R"(INSERT INTO public.awkward VALUES (1, '\x00616263', 'C:\dir\new', )"
      R"('{"q": "say \"hi\"", "path": "C:\\dir\\new"}');)" "\n"
      "INSERT INTO public.awkward VALUES (2, '\\x5c27225c303030', 'tab\there\nnewline\r\nand crlf', "
      "'{\"u\": \"Grüße, 日本, 😀\"}');\n"
      R"(INSERT INTO public.awkward VALUES (3, '\x', 'quote '' and \'' backslash-quote \\ two', )"
      R"('[1, "a\\u0000"]');)" "\n"
      R"(INSERT INTO public.awkward VALUES (4, NULL, 'Unicode: Grüße, 日本, 😀', 'null');)" "\n"
      R"(INSERT INTO public.awkward VALUES (5, '\x000000ff', '\000 four characters', '"\\\\000"');)" "\n"
      "ALTER TABLE ONLY public.awkward\n    ADD CONSTRAINT awkward_pkey PRIMARY KEY (id);\n";
  const std::string file = "/tmp/pgmatrix-dump-" + std::to_string(::getpid()) + ".sql";
  {
    std::ofstream out(file, std::ios::binary);
    out << dump;
  }
  const std::string copy = "copy (select * from awkward order by id) to stdout";
  std::string expected;
  for (const char* how : {"psql", "standard", "backslash"}) {
    SCOPED_TRACE(how);
    const std::string db = std::string("dump_") + how + "_" + std::to_string(::getpid());
    direct("drop database if exists " + db);
    direct("create database " + db);
    const ProgramResult restored =
        std::string(how) == "psql" ? psql({"-v", "ON_ERROR_STOP=1", "-f", file}, db)
                                   : pgshell({"--string-literals", how, "-f", file}, db);
    EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
    const ProgramResult copied = psql({"-c", copy}, db);
    if (expected.empty()) expected = copied.out;
    EXPECT_EQ(copied.out, expected) << copied.err;
    direct("drop database " + db);
  }
  EXPECT_NE(expected.find("\\\\x00616263"), std::string::npos) << expected;
  std::remove(file.c_str());

  // A day-month database: ISO output, its own order.
  const std::string dmy = "dmy_" + std::to_string(::getpid());
  direct("drop database if exists " + dmy);
  direct("create database " + dmy);
  direct("alter database " + dmy + " set datestyle = 'SQL, DMY'");
  const ProgramResult dates = pgshell(
      {"--csv", "-t", "-c", "select '01/02/2024'::date, '01/02/2024'::date = date '2024-02-01'"}, dmy);
  EXPECT_EQ(dates.out, "2024-02-01,t\n") << dates.err;
  direct("drop database " + dmy);
}

}  // namespace
}  // namespace pgmatrix
