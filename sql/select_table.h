// The table a select's rows come from, for writing an edited row back: found
// by the lexer, so a " from " in a comment, a literal or a quoted name is
// never taken, and only a plain select of one table's rows has one. No I/O.
#pragma once
#include <string>
#include <string_view>

#include "sql/lexer.h"

namespace pgsql {

struct SelectTable {
  bool found = false;
  std::string name;  // as written: "s2.t", "\"My Sch\".\"Odd;Tab\""
  std::string why;   // when not found: what keeps the rows from being one table's
};

// The table of `sql` when it is `select ... from <name> [[as] alias] [clauses]`
// with one table name (dot-separated words or quoted names): no join, no
// second table, no subquery, no set operation, no WITH.
SelectTable selectTable(std::string_view sql, PlainLiterals plain = PlainLiterals::Backslash);

}  // namespace pgsql
