// What PostgreSQL says reaches the C++ API whole, through pggate and on the
// direct path: the SQLSTATE and names of constraint violations, a deadlock
// and a serialization failure a program retries by their codes, a PL/pgSQL
// error's context, and the tag and row count of every common command.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "host/pghost.h"
#include "tests/integration/api/api_fixture.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

using apitest::PqFinish;

// Two sessions on one server: `db` is the API connection whose results are checked, `other` a
// plain libpq connection that plays the rival in the lock tests and drops the tables at the end.
// Statements through `run` and `otherSession` interleave in the order the test writes them, since
// both wait for the server's answer.
class ApiDiagnostics : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body but not TearDown, which is why TearDown has to allow
  // for `other` being null.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    other.reset(PQconnectdb(env.upstream.c_str()));
    ASSERT_EQ(PQstatus(other.get()), CONNECTION_OK) << PQerrorMessage(other.get());
    ASSERT_EQ(apitest::connectApiDatabase(env, db), "");
    // The process id keeps table names apart when several test processes share the database.
    suffix = "_" + std::to_string(::getpid());
  }
  void TearDown() override {
    // Closing comes before the drop: a test that stopped inside a transaction could still hold
    // locks on its table, and the drop from the other session would wait for them.
    db.close();
    // One statement names child and parent together, so the foreign key between them does not
    // block the drop; `if exists` passes over tables this test did not create. A new test's
    // permanent table has to be added here.
    if (other != nullptr) otherSession("drop table if exists child" + suffix + ", parent" + suffix +
                                       ", checked" + suffix + ", account" + suffix + ", tagged" + suffix);
  }
  // A statement of a second session, straight through libpq.
  void otherSession(const std::string& sql) {
    PGresult* r = PQexec(other.get(), sql.c_str());
    // PQresultStatus reports a null result as a fatal error and PQclear accepts null, so a lost
    // connection ends up here as a test failure too.
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  // ASSERT_TRUE leaves just this helper: after a failed statement the calling test goes on with
  // the failure recorded.
  void run(const std::string& sql) { ASSERT_TRUE(db.execute(sql)) << sql << ": " << db.errorMessage(); }

  pgtest::DevDbEnv env;
  std::unique_ptr<PGconn, PqFinish> other;
  pghost::Database db;
  std::string suffix;
};

TEST_F(ApiDiagnostics, ConstraintViolationsNameTheirConstraintAndTable) {
  const std::string parent = "parent" + suffix, child = "child" + suffix, checked = "checked" + suffix;
  // Neither the primary key nor the foreign key is given a name, so the server makes them up:
  // <table>_pkey and <table>_<column>_fkey. The expected names below rest on that rule; the check
  // constraint names itself.
  run("create table " + parent + " (id int primary key)");
  run("create table " + child + " (p int references " + parent + ")");
  run("create table " + checked + " (n int constraint positive check (n > 0))");
  // This row is what the unique case collides with; 9 stays absent for the foreign key case.
  run("insert into " + parent + " values (1)");
  const struct {
    const char* what;
    std::string sql;
    const char* sqlstate;
    std::string constraint;
    std::string table;
    std::string detail;
  } cases[] = {
      {"unique", "insert into " + parent + " values (1)", "23505", parent + "_pkey", parent,
       "Key (id)=(1) already exists."},
      {"foreign key", "insert into " + child + " values (9)", "23503", child + "_p_fkey", child,
       "Key (p)=(9) is not present in table \"" + parent + "\"."},
      {"check", "insert into " + checked + " values (-1)", "23514", "positive", checked,
       "Failing row contains (-1)."},
  };
  // No transaction is open here, so a refused insert leaves no aborted block behind for the next
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(db.execute(c.sql));
    pghost::Error e = db.error();
    EXPECT_EQ(e.code, pghost::errorCodeServerError);
    EXPECT_EQ(e.severity, "ERROR");
    EXPECT_EQ(e.sqlstate, c.sqlstate);
    EXPECT_EQ(e.constraintName, c.constraint);
    EXPECT_EQ(e.tableName, c.table);
    EXPECT_EQ(e.schemaName, "public");
    EXPECT_EQ(e.detail, c.detail);
    // The host class's text is the one it always had: it starts with the message.
    EXPECT_EQ(e.text.rfind("ERROR:  " + e.message + "\n", 0), 0u) << e.text;
    EXPECT_TRUE(e.connectionUsable);
  }
}

// Two sessions wait on each other's row; this one looks for the cycle first,
// so it is the one the server picks.
TEST_F(ApiDiagnostics, ADeadlockIs40P01) {
  const std::string account = "account" + suffix;
  run("create table " + account + " (id int primary key, n int)");
  run("insert into " + account + " values (1, 0), (2, 0)");
  otherSession("set deadlock_timeout = '30s'");
  // Each waiting session looks for a cycle after its own timeout and, on finding one, cancels its
  // own statement. With 200 ms here against 30 s there, the victim is certain in practice; with
  // equal values it could be either session.
  run("set deadlock_timeout = '200ms'");
  run("begin");
  run("update " + account + " set n = 1 where id = 1");
  otherSession("begin");
  otherSession("update " + account + " set n = 2 where id = 2");
  // Sent without waiting for the answer: row 1 is locked by the API session, so PQexec would block
  // this thread before it could issue the statement that closes the cycle.
  ASSERT_EQ(PQsendQuery(other.get(), ("update " + account + " set n = 2 where id = 1").c_str()), 1);
  // The other session now waits for row 1; this one asks for row 2.
  EXPECT_FALSE(db.execute("update " + account + " set n = 1 where id = 2"));
  EXPECT_EQ(db.error().sqlstate, "40P01");
  EXPECT_EQ(db.error().message, "deadlock detected");
  EXPECT_NE(db.error().detail.find("blocked by process"), std::string::npos) << db.error().detail;
  // The deadlock error has already aborted this transaction and let the other session's update
  // through; the rollback ends the aborted block.
  run("rollback");
  while (PGresult* r = PQgetResult(other.get())) PQclear(r);
  // By now the loop above has read the pending update up to its null result, so the connection is
  // free for this command.
  otherSession("rollback");
}

TEST_F(ApiDiagnostics, ASerializationFailureIs40001) {
  const std::string account = "account" + suffix;
  run("create table " + account + " (id int primary key, n int)");
  run("insert into " + account + " values (1, 0)");
  run("begin isolation level repeatable read");
  // The select fixes the snapshot, which `begin` alone does not. Without it the update below would
  // take its snapshot after the other session's commit, see n = 5 and succeed with 6.
  auto rows = db.select("select n from " + account);
  ASSERT_NE(rows, nullptr) << db.errorMessage();
  // Outside a transaction block, so the change is committed when this returns. Repeatable read
  // must then refuse to update a row changed since its snapshot.
  otherSession("update " + account + " set n = 5 where id = 1");
  EXPECT_FALSE(db.execute("update " + account + " set n = n + 1 where id = 1"));
  EXPECT_EQ(db.error().sqlstate, "40001");
  EXPECT_EQ(db.error().message, "could not serialize access due to concurrent update");
  run("rollback");
}

TEST_F(ApiDiagnostics, APlpgsqlErrorCarriesItsContext) {
  run("create or replace function pg_temp.fails(n int) returns int language plpgsql as $$\n"
      "begin\n"
      "  raise exception 'failing with %', n using detail = 'the detail', hint = 'the hint';\n"
      "end $$");
  EXPECT_EQ(db.select("select pg_temp.fails(7)"), nullptr);
  pghost::Error e = db.error();
  // P0001 is what RAISE EXCEPTION uses when the statement gives no code of its own.
  EXPECT_EQ(e.sqlstate, "P0001");
  EXPECT_EQ(e.message, "failing with 7");
  EXPECT_EQ(e.detail, "the detail");
  EXPECT_EQ(e.hint, "the hint");
  EXPECT_NE(e.context.find("PL/pgSQL function pg_temp"), std::string::npos) << e.context;
  EXPECT_NE(e.context.find("line 3 at RAISE"), std::string::npos) << e.context;
  // This is the server's own C function that reported the error, not the PL/pgSQL function, which
  // shows up in the context.
  EXPECT_EQ(e.sourceFunction, "exec_stmt_raise");

  // A syntax error's position counts in the program's own text.
  const std::string typo = "select 'x' +* 2";
  // The server reads +* as one operator name and finds no such operator, hence 42883. Positions
  // count from 1: `select ` takes 1 to 7, 'x' 8 to 10, a blank 11, so the operator stands at 12.
  EXPECT_EQ(db.select(typo), nullptr);
  EXPECT_EQ(db.error().sqlstate, "42883");
  EXPECT_EQ(db.error().position, 12);
}

TEST_F(ApiDiagnostics, EveryNoticeOfAStatementInOrder) {
  run("do $$ begin raise notice 'n1'; raise warning 'w2'; raise notice 'n3'; end $$");
  // Fatal, because the loop below indexes three notices.
  ASSERT_EQ(db.notices().size(), 3u);
  const char* expected[][2] = {{"NOTICE", "n1"}, {"WARNING", "w2"}, {"NOTICE", "n3"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(db.notices()[i].severity, expected[i][0]);
    EXPECT_EQ(db.notices()[i].message, expected[i][1]);
    // RAISE WARNING defaults to 01000 and RAISE NOTICE to 00000; i == 1 is the warning.
    EXPECT_EQ(db.notices()[i].sqlstate, i == 1 ? "01000" : "00000");
  }
  EXPECT_EQ(db.commandTag(), "DO");
}

TEST_F(ApiDiagnostics, TheTagsOfTheCommonCommands) {
  const std::string t = "tagged" + suffix;
  // The order matters, as the cases share one session and one table. The insert gives 1 and 2, the
  // update makes them 2 and 3, so `where i = 2` deletes one row, and the rollback brings it back.
  const struct {
    std::string sql;
    const char* tag;
    // No value means the tag carries no count, which differs from 0: `delete ... where false` did
    // count, and found nothing.
    std::optional<int64_t> rows;
  } cases[] = {
      {"create table " + t + " (i int)", "CREATE TABLE", std::nullopt},
      {"insert into " + t + " values (1), (2)", "INSERT 0 2", 2},
      {"update " + t + " set i = i + 1", "UPDATE 2", 2},
      {"delete from " + t + " where false", "DELETE 0", 0},
      {"begin", "BEGIN", std::nullopt},
      {"savepoint s", "SAVEPOINT", std::nullopt},
      {"release savepoint s", "RELEASE", std::nullopt},
      {"delete from " + t + " where i = 2", "DELETE 1", 1},
      {"rollback", "ROLLBACK", std::nullopt},
      {"start transaction", "START TRANSACTION", std::nullopt},
      {"commit", "COMMIT", std::nullopt},
      {"set search_path = public", "SET", std::nullopt},
      {"reset search_path", "RESET", std::nullopt},
      {"create index on " + t + " (i)", "CREATE INDEX", std::nullopt},
      {"alter table " + t + " add column j int", "ALTER TABLE", std::nullopt},
      {"create view " + t + "_v as select i from " + t, "CREATE VIEW", std::nullopt},
      {"drop view " + t + "_v", "DROP VIEW", std::nullopt},
      {"prepare p as insert into " + t + " values (7)", "PREPARE", std::nullopt},
      {"execute p", "INSERT 0 1", 1},
      {"deallocate p", "DEALLOCATE", std::nullopt},
      {"do $$ begin end $$", "DO", std::nullopt},
      {"truncate " + t, "TRUNCATE TABLE", std::nullopt},
      {"analyze " + t, "ANALYZE", std::nullopt},
      {"drop table " + t, "DROP TABLE", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    run(c.sql);
    EXPECT_EQ(db.commandTag(), c.tag);
    EXPECT_EQ(db.affectedRows(), c.rows);
  }
  // A select's record set keeps its tag; two statements in one text give both.
  auto rows = db.select("select 1 union all select 2");
  ASSERT_NE(rows, nullptr) << db.errorMessage();
  EXPECT_EQ(rows->commandTag(), "SELECT 2");
  EXPECT_EQ(rows->affectedRows(), 2);
  // A temporary table, gone with the session, so TearDown does not list it.
  run("create temp table two" + suffix + " (i int); insert into two" + suffix + " values (1)");
  EXPECT_EQ(db.commandTags(), (std::vector<std::string>{"CREATE TABLE", "INSERT 0 1"}));
}

}  // namespace
