// The one table of a select, as the record editor writes it back: found
// outside comments, literals and quoted names, kept whole, and none where the
// rows are not one table's.
#include "sql/select_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row gives selectTable one statement and expects the name back exactly as typed: case stays
// (T is not folded to t), the schema and double quotes stay, and an alias is dropped, so `from t
// as x` gives t. Rows with a second `from` in a comment, a literal, a dollar quote, a quoted name
// or a call such as extract check that only the clause's own keyword counts.
TEST(SelectTable, NamesTheOneTableAsWritten) {
  const struct {
    const char* sql;
    const char* name;
  } cases[] = {
      {"select * from t", "t"},
      {"SELECT id FROM T;", "T"},
      {"select /* old source: from s2.t_backup */ id, v from s2.t", "s2.t"},
      {"select 'a from b' as x, \"from y\" from t", "t"},
      {"select id -- from other\r from t where id = 1", "t"},
      {"select * from \"My Sch\".\"Odd;Tab\" where id > 0", "\"My Sch\".\"Odd;Tab\""},
      {"select * from t x where x.id = 1 order by 1, 2", "t"},
      {"select * from t as x limit 1", "t"},
      {"select extract(year from d), substring(s from 2) from t", "t"},
      {"select * from\nt\nfor update", "t"},
      {"select $$ from u $$ from t", "t"},
  };
  for (const auto& c : cases) {
    const pgsql::SelectTable t = pgsql::selectTable(c.sql);
    EXPECT_TRUE(t.found) << c.sql << ": " << t.why;
    EXPECT_EQ(t.name, c.name) << c.sql;
  }
}

// Here found must be false and why must name the rule that turned the statement down. Joins and
// unions are not the only refusals: ONLY, a WITH query, a function in FROM, a subquery in WHERE or
// a second statement is refused too, even where a single table name could be read.
TEST(SelectTable, NoneWhereTheRowsAreNotOneTables) {
  const struct {
    const char* sql;
    // A fragment of the reason, not the whole message; the loop searches for it.
    const char* why;
  } cases[] = {
      {"select 1", "no FROM"},
      {"select * from a join b on a.id = b.id", "more than one table"},
      {"select * from a, b", "more than one table"},
      {"select * from a x, b", "more than one table"},
      {"select * from a as x, b", "more than one table"},
      {"select * from a natural join b", "more than one table"},
      {"select * from a x left join b y using (id)", "more than one table"},
      {"select * from a union select * from b", "more than one table"},
      {"select * from (select 1) s", "not followed by a table name"},
      {"select * from t where id in (select id from u)", "subquery"},
      {"select * from generate_series(1, 3) g", "not a plain select"},
      {"with w as (select 1) select * from w", "not a SELECT"},
      {"update t set a = 1", "not a SELECT"},
      {"select * from t; delete from t", "more than one statement"},
      {"select * from only t", "ONLY"},
      {"select * from 't'", "not followed by a table name"},
      {"select * from t where a = 'open", "ends inside"},
  };
  for (const auto& c : cases) {
    const pgsql::SelectTable t = pgsql::selectTable(c.sql);
    EXPECT_FALSE(t.found) << c.sql << " gave " << t.name;
    EXPECT_NE(t.why.find(c.why), std::string::npos) << c.sql << ": " << t.why;
  }
}

}  // namespace
