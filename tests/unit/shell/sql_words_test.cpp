// Table names and transaction words read out of SQL.
#include "shell/sql_words.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

TEST(SelectTableName, FollowsTheEngineRule) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"SELECT * FROM Customers WHERE id = 1", "Customers"},
      {"select a, b from t1, t2", std::nullopt},   // two tables
      {"select 1", std::nullopt},
      {"select * from ", std::nullopt},
      {"select * From people", "people"},
      {"select *  from  x", "x"},
      {"select *\nfrom t", "t"},
      {"select * from t\nwhere a", "t"},
      {"select * from t\twhere a", "t"},
      {"select /* from s2.t_backup */ id from s2.t", "s2.t"},
      {"select * from \"My Sch\".\"Odd;Tab\"", "\"My Sch\".\"Odd;Tab\""},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(selectTableName(sql), table) << sql;
}

// What would break the UPDATE gives no table at all.
TEST(SelectTableName, NoneForWhatWouldBreakTheUpdate) {
  for (const char* table : {"public.people", "\"Mixed\"", "a_b1"}) {
    EXPECT_EQ(selectTableName(std::string("select * from ") + table), std::optional<std::string>(table));
  }
  for (const char* sql : {"select * from t; drop table t", "select * from f(x)", "select * from \"open",
                          "select * from (select 1) s"}) {
    EXPECT_EQ(selectTableName(sql), std::nullopt) << sql;
  }
}

TEST(TransactionEffect, Words) {
  const std::pair<const char*, TransactionEffect> cases[] = {
      {"COMMIT", TransactionEffect::Ends},      {" rollback;", TransactionEffect::Ends},
      {"end", TransactionEffect::Ends},         {"abort", TransactionEffect::Ends},
      {"rollback to savepoint a", TransactionEffect::None},
      {"begin", TransactionEffect::Opens},      {"START TRANSACTION", TransactionEffect::Opens},
      {"select 1", TransactionEffect::None},    {"committed", TransactionEffect::None},
      {"", TransactionEffect::None},
      // AND CHAIN opens the next transaction at once; COMMIT PREPARED ends none.
      {"commit and chain", TransactionEffect::Chains},
      {"ROLLBACK WORK AND CHAIN;", TransactionEffect::Chains},
      {"commit and no chain", TransactionEffect::Ends},
      {"commit prepared 'x'", TransactionEffect::None},
  };
  for (const auto& [sql, effect] : cases) EXPECT_EQ(transactionEffect(sql), effect) << sql;
  EXPECT_TRUE(isSelectText("  SELECT 1"));
  EXPECT_FALSE(isSelectText("insert into t select 1"));
}

// Only a text without the word is read as text rows; anything that could be a
// FETCH keeps the decoded values (a binary row's bytes are no text).
TEST(MayGiveBinaryRows, AnyFetchWordCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"select 1", false},
      {"fetch all in c", true},
      {"FETCH 10 FROM c", true},
      {"  FeTcH next in c", true},
      {"begin; declare c binary cursor for select 1; fetch all in c", true},
      {"select 'fetch' as word", true},   // a literal too: a false alarm costs only speed
      {"select 1 -- fetch", true},
      {"select fetc, h from t", false},
      {"", false},
      {"fetc", false},
  };
  for (const auto& [sql, binary] : cases) EXPECT_EQ(mayGiveBinaryRows(sql), binary) << sql;
}

// A SELECT tag without columns prints as a tag where the rows went into a
// table, and as an empty result (`select;`) where they did not.
TEST(StoresRowsInTable, IntoOutsideParenthesesAndCreateAs) {
  const std::pair<const char*, bool> cases[] = {
      {"select * into t2 from t", true},
      {"SELECT a INTO TEMP t2 FROM t", true},
      {"with x as (select 1) select * into t2 from x", true},
      {"create table t2 as select * from t", true},
      {"create materialized view v as select 1", true},
      {"select;", false},
      {"select 'into' as word", false},
      {"select \"into\" from t", false},
      {"select (select 1 into x) from t", false},  // a subquery's INTO is no table of this one
      {"insert into t select 1", false},
      {"select 1 -- into t", false},
  };
  for (const auto& [sql, stores] : cases) EXPECT_EQ(storesRowsInTable(sql), stores) << sql;
}

// What gets no BEGIN or savepoint of the shell's own before it.
TEST(TransactionWords, CommandsAndStatementsOutsideABlock) {
  const std::pair<const char*, bool> commands[] = {
      {"begin", true},          {"Savepoint a", true},         {"release a", true},
      {"prepare transaction 'x'", true}, {"prepare p as select 1", false},
      {"rollback to a", true},  {"select 1", false},           {"commit", true},
  };
  for (const auto& [sql, expected] : commands) EXPECT_EQ(isTransactionCommand(sql), expected) << sql;
  const std::pair<const char*, bool> outside[] = {
      {"vacuum", true},
      {"VACUUM ANALYZE t", true},
      {"create database d", true},
      {"drop database d", true},
      {"create index concurrently i on t (a)", true},
      {"create unique index concurrently i on t (a)", true},
      {"create index i on t (a)", false},
      {"reindex database d", true},
      {"reindex table t", false},
      {"reindex table concurrently t", true},
      {"cluster", true},
      {"cluster t", false},
      {"alter system set work_mem = '1MB'", true},
      {"alter table t add c int", false},
      {"discard all", true},
      {"insert into t values (1)", false},
  };
  for (const auto& [sql, expected] : outside)
    EXPECT_EQ(refusesTransactionBlock(sql), expected) << sql;
}

}  // namespace
}  // namespace pgshell
