// Interpolation of :name, :'name' and :"name": where it happens, where it
// must not (quotes, dollar quotes, casts), and the quoting of hostile values.
#include "shell/variables.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

TEST(Interpolate, WhereAndWhereNot) {
  const Variables vars = {{"n", "42"}, {"t", "my table"}, {"q", "it's \\ here"}, {"x1", "ok"}};
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"select :n", "select 42"},
      {"select :n+:n", "select 42+42"},
      {"select :x1, :x", "select ok, :x"},                       // an unset name stays
      // Quotes doubled; with a backslash the E'' form (after a blank) doubles those too.
      {"select :'q'", "select  E'it''s \\\\ here'"},
      {"select :'t'||:'n'", "select 'my table'||'42'"},
      {"select * from :\"t\"", "select * from \"my table\""},
      {"select 1::int, x::text", "select 1::int, x::text"},       // casts are no variables
      {"select ':n', \":n\"", "select ':n', \":n\""},             // inside quotes
      {"select 'a''b :n'", "select 'a''b :n'"},                   // a doubled quote stays inside
      {"select 'a\\' :n'", "select 'a\\' :n'"},                   // an escaped quote stays inside
      {"select $$ :n $$, $f$ :n $f$, :n", "select $$ :n $$, $f$ :n $f$, 42"},
      {"select :'nosuch'", "select :'nosuch'"},
      {"select :{?n}, :{?nosuch}, :{?n", "select TRUE, FALSE, :{?n"},
      {"select :", "select :"},
      {"select 'open :n", "select 'open :n"},
      // Comments are left as written, nested ones and those a lone CR ends too.
      {"select 1 -- :n :'q'\n, :n", "select 1 -- :n :'q'\n, 42"},
      {"select /* :n /* :n */ :n */ :n", "select /* :n /* :n */ :n */ 42"},
      {"select 1 -- :n\r:n", "select 1 -- :n\r42"},
      {"select U&'\\' :n", "select U&'\\' 42"},   // no backslash escape in U&''
      {"select a$$b$ :n $$", "select a$$b$ 42 $$"},   // '$' inside a word opens nothing
  };
  for (const auto& c : cases) EXPECT_EQ(interpolate(c.text, vars), c.expected) << c.text;
}

TEST(Interpolate, OnValues) {
  for (const char* on : {"on", "ON", "true", "yes", "1", ""}) EXPECT_TRUE(isOnValue(on)) << on;
  for (const char* off : {"off", "0", "false", "no", "2"}) EXPECT_FALSE(isOnValue(off)) << off;
}

}  // namespace
}  // namespace pgshell
