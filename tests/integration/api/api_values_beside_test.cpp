// A `?` value means the same through pggate (a literal in the text) and on
// the direct path (beside the text, out of line): the same values written
// both ways are read back with libpq as the same stored bytes, and the same
// selects give the same typed record sets. Prepared statements both ways.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "tests/integration/api/api_fixture.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

using pghost::Param;

struct Path {
  const char* name;
  pghost::Database db;
};

class ValuesBeside : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    ASSERT_FALSE(env.direct) << "this suite opens both paths itself";
    pq.reset(PQconnectdb(env.upstream.c_str()));
    ASSERT_EQ(PQstatus(pq.get()), CONNECTION_OK) << PQerrorMessage(pq.get());
    ASSERT_EQ(apitest::connectApiDatabase(env, paths[0].db), "");
    pgtest::DevDbEnv server = env;
    server.gatewayHost = "127.0.0.1";
    server.gatewayPort = env.upstreamPort;
    ASSERT_EQ(apitest::connectApiDatabase(server, paths[1].db), "");
    table = "api_beside_" + std::to_string(::getpid());
  }
  void TearDown() override {
    for (Path& p : paths) p.db.close();
    if (pq != nullptr) run("drop table if exists " + table);
  }
  bool run(const std::string& sql) {
    PGresult* r = PQexec(pq.get(), sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    EXPECT_TRUE(ok) << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return ok;
  }
  // Every row of a libpq query, its columns joined by '|' ("NULL" for none).
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    PGresult* r = PQexec(pq.get(), sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
    for (int i = 0; i < PQntuples(r); ++i) {
      std::string line;
      for (int j = 0; j < PQnfields(r); ++j) {
        if (j > 0) line += '|';
        line += PQgetisnull(r, i, j) ? std::string("NULL")
                                     : std::string(PQgetvalue(r, i, j), PQgetlength(r, i, j));
      }
      out.push_back(line);
    }
    PQclear(r);
    return out;
  }
  // What a select gives through the API: its columns' types and raw values,
  // or the failure's SQLSTATE and whether the connection stayed.
  static std::string outcome(pghost::Database& db, std::unique_ptr<pghost::RecordSet> rs) {
    if (rs == nullptr) {
      pghost::Error e = db.error();
      return "failed " + (e.sqlstate.empty() ? std::to_string(e.code) : e.sqlstate) +
             (e.connectionUsable ? "" : " broken");
    }
    std::string out;
    while (rs->next()) {
      for (int32_t c = 0; c < rs->columnCount(); ++c) {
        std::optional<std::string_view> raw = rs->rawValue(c);
        out += std::to_string(rs->columnType(c).value_or(-1)) + ":" +
               (raw ? std::string(*raw) : std::string("NULL")) + ";";
      }
      out += "\n";
    }
    return out;
  }

  pgtest::DevDbEnv env;
  std::unique_ptr<PGconn, apitest::PqFinish> pq;
  Path paths[2] = {{"pggate", {}}, {"direct", {}}};
  std::string table;
};

const char hostile[] = "\\' or 1=1 -- ); drop table x; $1 ? $$ */ E'";

struct Stored {
  const char* column;  // the column's type
  Param value;
  const char* text;  // what libpq reads back as v::text (null: NULL)
};

// Each value stored both ways reads back the same, and as expected.
TEST_F(ValuesBeside, TheSameValuesAreStoredBothWays) {
  ASSERT_TRUE(run("create table " + table +
                  " (path text, n int, v_text text, v_int4 int4, "
                  "v_int8 int8, v_num numeric, v_float8 float8, v_float4 float4, v_bool bool, "
                  "v_date date, v_time time, v_stamp timestamp, v_bytea bytea, v_int2 int2)"));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Stored cases[] = {
      {"v_text", Param(hostile), hostile},
      {"v_text", Param("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac"),
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac"},
      {"v_text", Param(""), ""},
      {"v_text", Param(nullptr), nullptr},
      {"v_text", Param(std::string("tab\tnl\ncr\r quote' dq\" bs\\ pct% q?")),
       "tab\tnl\ncr\r quote' dq\" bs\\ pct% q?"},
      {"v_int4", Param(2147483647), "2147483647"},
      {"v_int4", Param(-2147483647 - 1), "-2147483648"},
      {"v_int8", Param(int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      {"v_int8", Param(uint64_t{9223372036854775807}), "9223372036854775807"},
      {"v_num", Param(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {"v_int2", Param(int16_t{-32768}), "-32768"},
      {"v_float8", Param(0.1), "0.1"},
      {"v_float8", Param(-0.0), "-0"},
      {"v_float8", Param(nan), "NaN"},
      {"v_float8", Param(inf), "Infinity"},
      {"v_float8", Param(-inf), "-Infinity"},
      {"v_float8", Param(1.7976931348623157e308), "1.7976931348623157e+308"},
      {"v_float8", Param(5e-324), "5e-324"},
      {"v_float4", Param(0.1f), "0.1"},
      {"v_float4", Param(-0.0f), "-0"},
      {"v_num", Param(0.1), "0.1"},  // a float8 cast to the column's numeric
      {"v_bool", Param(false), "false"},
      {"v_date", Param(pghost::Date{-43, 3, 15}), "0044-03-15 BC"},
      {"v_time", Param(pghost::Time{23, 59, 58}), "23:59:58"},
      {"v_stamp", Param(pghost::Timestamp{{2026, 12, 24}, {6, 30, 0}}), "2026-12-24 06:30:00"},
      {"v_bytea", Param::bytes(std::string("\0\x01\\'\xff", 5)), "\\x00015c27ff"},
      {"v_bytea", Param::bytes(""), "\\x"},
      {"v_text", Param(int64_t{42}), "42"},  // an int4 assigned to text
  };
  int n = 0;
  for (const Stored& c : cases) {
    ++n;
    for (Path& p : paths) {
      EXPECT_TRUE(
          p.db.execute("insert into " + table + " (path, n, " + c.column + ") values (?, ?, ?)",
                       {p.name, n, c.value}))
          << p.name << " " << n << ": " << p.db.errorMessage();
    }
    const std::string back = std::string(c.column) + "::text";
    const std::vector<std::string> read = rows("select path, " + back + " from " + table +
                                               " where n = " + std::to_string(n) + " order by 1");
    const std::string want = c.text == nullptr ? std::string("NULL") : std::string(c.text);
    EXPECT_EQ(read, (std::vector<std::string>{"direct|" + want, "pggate|" + want}))
        << "case " << n << " (" << c.column << ")";
  }
  // The float bits themselves, not only their text.
  EXPECT_EQ(rows("select count(distinct float8send(v_float8)) from " + table +
                 " where v_float8 is not null group by n having count(distinct "
                 "float8send(v_float8)) > 1"),
            std::vector<std::string>{});
}

// The same selects give the same typed record sets, the same refusals, on
// both paths: the values' types, `?` in literals, quoted names, comments and
// dollar quotes (no placeholder there), placeholders touching words.
TEST_F(ValuesBeside, TheSameSelectsGiveTheSameRecordSets) {
  struct Select {
    const char* sql;
    std::vector<Param> params;
  };
  const Select selects[] = {
      {"select ?, ?, ?, ?, ?", {1, -2147483647 - 1, int64_t{1} << 40, uint64_t{1} << 63, 2.5}},
      {"select pg_typeof(?)::text, pg_typeof(?)::text, pg_typeof(?)::text",
       {int16_t{1}, 1.5f, true}},
      {"select ?, ?, ?",
       {pghost::Date{2024, 2, 29}, pghost::Time{1, 2, 3},
        pghost::Timestamp{{1999, 12, 31}, {23, 59, 59}}}},
      {"select ?, length(?), ?::text is null, ?::text is null", {hostile, "", nullptr, ""}},
      {"select encode(?, 'hex'), ?::bytea = ?::bytea",
       {Param::bytes(std::string("\0z", 2)), Param::bytes("a"), Param::bytes("a")}},
      {"select '?', ?, 'it''s ?'", {"a"}},
      {"select \"?\" from (select 1 as \"?\") q where ? = 1", {1}},
      {"select ? -- is it?\n, ? /* ? /* ? */ ? */", {1, 2}},
      {"select $$ ? $$, $q$ ?$ $q$, ?", {3}},
      {"select E'\\\\', ?, U&'a\\' = ?", {"x", "a\\"}},
      {"select 10-?, ?||'b', ?::int+1", {-1, "a", "5"}},
      {"select ? + 1", {2147483647}},          // int4 overflow both ways
      {"select ?::int", {"not a number"}},     // the server's refusal both ways
      {"select ?", {std::string("a\0b", 3)}},  // a zero byte in text: nothing sent
      {"select ?, ?", {1}},                    // a count that does not match
  };
  for (const Select& s : selects) {
    const std::string gate = outcome(paths[0].db, paths[0].db.select(s.sql, s.params));
    const std::string direct = outcome(paths[1].db, paths[1].db.select(s.sql, s.params));
    EXPECT_EQ(direct, gate) << s.sql;
  }
  // Where the two differ: the server must find a type for each value beside
  // the text, as for libpq's, and takes one statement with them; a literal
  // needs neither. A refusal, never another value.
  struct Differs {
    const char* sql;
    std::vector<Param> params;
    const char* gate;
    const char* direct;
  };
  const Differs differs[] = {
      {"select ? is null", {nullptr}, "12:t;\n", "failed 42P18"},
      {"select 1; select ?", {1}, "3:1;\n", "failed 42601"},
  };
  for (const Differs& d : differs) {
    EXPECT_EQ(outcome(paths[0].db, paths[0].db.select(d.sql, d.params)), d.gate) << d.sql;
    EXPECT_EQ(outcome(paths[1].db, paths[1].db.select(d.sql, d.params)), d.direct) << d.sql;
  }
  // Both sessions go on.
  for (Path& p : paths) EXPECT_EQ(outcome(p.db, p.db.select("select ?", {7})), "3:7;\n");
}

// An error's position counts in the program's own text on both paths,
// whatever stood in place of its `?`; the connection reads on.
TEST_F(ValuesBeside, PositionsCountInTheProgramsText) {
  const std::string sql = "select ?, ?, 'caf\xc3\xa9', nosuch";
  for (Path& p : paths) {
    EXPECT_EQ(p.db.select(sql, {1, "a long text in place of one character"}), nullptr);
    const pghost::Error e = p.db.error();
    EXPECT_EQ(e.sqlstate, "42703") << p.name;
    EXPECT_EQ(e.position, 22) << p.name;  // the n of nosuch, counted in characters
  }
  // More values than the protocol counts go as literals on the direct path too.
  std::string many = "select count(*) from (values (?)";
  for (int i = 1; i < 70000; ++i) many += ", (?)";
  many += ") v(x) where x = 1";
  const std::vector<Param> ones(70000, Param(1));
  for (Path& p : paths) EXPECT_EQ(outcome(p.db, p.db.select(many, ones)), "3:70000;\n") << p.name;
}

// A statement with values keeps the rest of a select: the session's
// settings, a notice as it comes, typed values, the tag.
TEST_F(ValuesBeside, NoticesSettingsAndTypedValuesAsAnySelect) {
  const std::string noisy = "api_beside_noisy_" + std::to_string(::getpid());
  ASSERT_TRUE(run("create function " + noisy +
                  "(t text, d date) returns date language plpgsql "
                  "as $$ begin raise notice 'got %', t; return d + 1; end $$"));
  for (Path& p : paths) {
    std::vector<std::string> heard;
    p.db.setNoticeCallback([&heard](const pghost::Diagnostic& d) { heard.push_back(d.message); });
    std::unique_ptr<pghost::RecordSet> rs = p.db.select(
        "select " + noisy + "(?, ?), current_setting('DateStyle'), ?",
        {"it's", pghost::Date{2024, 2, 28}, pghost::Timestamp{{2000, 1, 2}, {3, 4, 5}}});
    ASSERT_NE(rs, nullptr) << p.name << ": " << p.db.errorMessage();
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->value(0).date(), (pghost::Date{2024, 2, 29})) << p.name;
    EXPECT_EQ(rs->value(1).toString().substr(0, 4), "ISO,") << p.name;
    EXPECT_EQ(rs->value(2).toString(), "2000-01-02 03:04:05") << p.name;
    EXPECT_EQ(rs->commandTag(), "SELECT 1") << p.name;
    EXPECT_EQ(heard, std::vector<std::string>{"got it's"}) << p.name;
    ASSERT_EQ(p.db.notices().size(), 1u) << p.name;
    p.db.setNoticeCallback(nullptr);
  }
  run("drop function " + noisy + "(text, date)");
}

// On the direct path the value is never in the text the server ran; through
// pggate it is, as a literal.
TEST_F(ValuesBeside, OnTheDirectPathTheValueIsNotInTheText) {
  EXPECT_EQ(outcome(paths[1].db, paths[1].db.select("select current_query(), ?::text", {"v'x"})),
            "5:select current_query(), $1::text;5:v'x;\n");
  EXPECT_EQ(outcome(paths[0].db, paths[0].db.select("select current_query(), ?::text", {"v'x"})),
            "5:select current_query(), E'v\\'x'::text;5:v'x;\n");
}

// A prepared statement: parsed once, run with new values, its errors as any
// request's, its name quoted, deallocated when it closes.
TEST_F(ValuesBeside, PreparedStatementsRunWithNewValues) {
  ASSERT_TRUE(
      run("create table " + table + " (path text, id int primary key, note text, b bytea)"));
  const char* name = "put \"it\" here";  // a quote inside the name
  for (Path& p : paths) {
    const int base = p.name[0] == 'd' ? 100 : 0;
    std::unique_ptr<pghost::PreparedStatement> put =
        p.db.prepare(name, "insert into " + table + " values (?, ?, ?, ?)");
    ASSERT_NE(put, nullptr) << p.name << ": " << p.db.errorMessage();
    EXPECT_EQ(put->parameterCount(), 4u);
    EXPECT_TRUE(put->execute({p.name, base + 1, hostile, Param::bytes(std::string("\0\xff", 2))}))
        << p.db.errorMessage();
    EXPECT_TRUE(put->execute({p.name, base + 2, nullptr, nullptr})) << p.db.errorMessage();
    // A value read by the type the server gave its place: "7" into the int.
    EXPECT_TRUE(put->execute({p.name, Param(std::to_string(base + 3)), 1.5, nullptr}))
        << p.db.errorMessage();
    // The server's refusal, the statement kept.
    EXPECT_FALSE(put->execute({p.name, base + 1, "again", nullptr}));
    EXPECT_EQ(p.db.error().sqlstate, "23505") << p.name;
    EXPECT_FALSE(put->execute({p.name}));
    EXPECT_EQ(p.db.error().code, -1) << p.name;
    EXPECT_FALSE(put->execute({p.name, base + 4, std::string("\0", 1), nullptr}));
    EXPECT_EQ(p.db.error().code, -1) << p.name;
    // A second statement of that name is the server's refusal.
    EXPECT_EQ(p.db.prepare(name, "select 1"), nullptr);
    EXPECT_EQ(p.db.error().sqlstate, "42P05") << p.name;

    std::unique_ptr<pghost::PreparedStatement> get =
        p.db.prepare("get", "select note, encode(b, 'hex') from " + table + " where id = ?");
    ASSERT_NE(get, nullptr) << p.db.errorMessage();
    EXPECT_EQ(outcome(p.db, get->select({base + 1})), std::string("5:") + hostile + ";5:00ff;\n");
    EXPECT_EQ(outcome(p.db, get->select({base + 3})), "5:1.5;5:NULL;\n");
    EXPECT_TRUE(put->close()) << p.db.errorMessage();
    EXPECT_FALSE(put->execute({p.name, base + 5, nullptr, nullptr}));
    EXPECT_EQ(p.db.error().code, -1);
    get.reset();  // the destructor deallocates too
    EXPECT_EQ(outcome(p.db, p.db.select("select count(*) from pg_prepared_statements")), "3:0;\n")
        << p.name;
  }
  EXPECT_EQ(rows("select path, id, note is null from " + table + " order by id"),
            (std::vector<std::string>{"pggate|1|f", "pggate|2|t", "pggate|3|f", "direct|101|f",
                                      "direct|102|t", "direct|103|f"}));
}

// A failed transaction takes no DEALLOCATE; on the direct path the
// protocol's Close still frees the statement there.
TEST_F(ValuesBeside, AStatementClosesInAFailedTransactionOnTheDirectPath) {
  pghost::Database& db = paths[1].db;
  std::unique_ptr<pghost::PreparedStatement> st = db.prepare("in_failed", "select ?::int");
  ASSERT_NE(st, nullptr) << db.errorMessage();
  ASSERT_TRUE(db.execute("begin"));
  EXPECT_EQ(st->select({"x"}), nullptr);
  EXPECT_EQ(db.error().sqlstate, "22P02");
  EXPECT_TRUE(st->close()) << db.errorMessage();
  ASSERT_TRUE(db.execute("rollback"));
  EXPECT_EQ(outcome(db, db.select("select count(*) from pg_prepared_statements")), "3:0;\n");
}

TEST_F(ValuesBeside, StatementNamesAreChecked) {
  for (Path& p : paths) {
    for (const std::string& bad : {std::string(), std::string("a\0b", 3), std::string(64, 'n')}) {
      EXPECT_EQ(p.db.prepare(bad, "select 1"), nullptr);
      EXPECT_EQ(p.db.error().code, -1) << p.name;
    }
    std::unique_ptr<pghost::PreparedStatement> longest =
        p.db.prepare(std::string(63, 'n'), "select ?");
    ASSERT_NE(longest, nullptr) << p.db.errorMessage();
    EXPECT_EQ(outcome(p.db, longest->select({"x"})), "5:x;\n");
    // A syntax error is the server's, on both paths.
    EXPECT_EQ(p.db.prepare("broken", "select 1 ? selec"), nullptr);
    EXPECT_EQ(p.db.error().sqlstate, "42601") << p.name;
    EXPECT_EQ(p.db.error().position, 10) << p.name;  // at the ?, in the program's text
  }
}

}  // namespace
