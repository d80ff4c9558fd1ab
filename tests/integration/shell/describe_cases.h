// The describe commands' cases, run through psql and pgshell side by side by
// the shell suite (PostgreSQL 15, through pggate and on the direct path) and
// by the version matrix (every major): a fixture of objects in two schemas of
// their own, and the commands that describe them, grouped by area.
#pragma once

#include <string>
#include <vector>

namespace describecases {

// The objects, in schema `s` and `s`_2, and a role of the test's own (the
// publications, the subscription, the event trigger and the foreign-data
// wrapper, which no schema holds, are named after `s`). The SQL runs on PostgreSQL 10 too (no
// generated columns, no partitioned keys).
inline std::vector<std::string> fixtureSql(const std::string& s, const std::string& role) {
  // The names the fixture makes for itself come from s, which keeps runs with different values of
  // s and role apart: s = "dc" gives schemas dc and dc_2, publications dc_pub1 to dc_pub3,
  // subscription dc_sub and wrapper dc_fdw. They go into the SQL unquoted, and some of them inside
  // the quoted strings of do blocks, so s and role have to be plain lower-case identifiers: the
  // server would fold an upper-case letter, and a quote would break the statement.
  const std::string s2 = s + "_2";
  // The entries run in order: the drops at the top clear what an earlier run left, and later
  // entries use earlier ones, as child refers to t1 and the triggers to trg(). What an old server
  // lacks sits in a do block that compares server_version_num and hands the statement to execute
  // as a string, so such a server doesn't parse it. On 14 (140000) the index on part and procedure
  // p1 are made, as 140000 >= 110000, while _pub2 takes the whole child table and _pub3 isn't
  // made; the if exists of the drops allows for that.
  return {
      "drop subscription if exists " + s + "_sub",
      "drop publication if exists " + s + "_pub1, " + s + "_pub2, " + s + "_pub3",
      "drop foreign data wrapper if exists " + s + "_fdw cascade",
      "drop schema if exists " + s + " cascade",
      "drop schema if exists " + s2 + " cascade",
      "drop role if exists " + role,
      "create schema " + s,
      "create schema " + s2,
      "create role " + role + " nologin createdb connection limit 3",
      "comment on schema " + s2 + " is 'second schema'",
      "create table " + s + ".t1 (id int primary key, name text not null default 'x',"
          " score float8, c varchar(20) collate \"C\", b bool check (b is not null),"
          " big bigint generated always as identity)",
      "comment on table " + s + ".t1 is 'the main table'",
      "comment on column " + s + ".t1.score is 'how good'",
      "create table " + s2 + ".child (id serial primary key,"
          " t1_id int references " + s + ".t1(id) on delete cascade, note text unique,"
          " constraint pos check (id > 0))",
      "create index child_note_idx on " + s2 + ".child (lower(note)) where note is not null",
      "create view " + s + ".v1 as select id, name from " + s + ".t1",
      "create materialized view " + s + ".mv1 as select id from " + s + ".t1",
      "create sequence " + s + ".seq1 start 5 increment 2",
      "create sequence " + s + ".owned_seq owned by " + s + ".t1.score",
      "create table " + s + ".\"MixedCase\" (\"Col A\" int)",
      "create table " + s + ".\"odd name\" (v text)",
      "create unlogged table " + s + ".ul (a int unique, d timestamptz default now())",
      "create function " + s + ".f1(a int, b text default 'q') returns int language sql"
          " as 'select a'",
      "create function " + s + ".f2(x int) returns setof int language sql stable"
          " as 'select x union all select x + 1'",
      "create function " + s + ".trg() returns trigger language plpgsql"
          " as 'begin return new; end'",
      "create trigger tr1 before insert on " + s + ".t1 for each row execute procedure " + s +
          ".trg()",
      "create trigger tr2 after update on " + s + ".t1 for each statement execute procedure " +
          s + ".trg()",
      "alter table " + s + ".t1 disable trigger tr2",
      "create type " + s + ".mood as enum ('sad', 'ok')",
      "create domain " + s + ".posint as int check (value > 0)",
      "create domain " + s + ".code as text collate \"C\" not null default 'z'"
          " check (value <> 'a') constraint zz check (length(value) < 5)",
      "comment on domain " + s + ".code is 'a short code'",
      "create table " + s + ".part (k int, v text) partition by range (k)",
      "create table " + s + ".part1 partition of " + s + ".part for values from (0) to (10)",
      "create table " + s + ".part2 partition of " + s + ".part for values from (10) to (20)",
      "create table " + s + ".part3 partition of " + s +
          ".part for values from (20) to (30) partition by range (k)",
      // Partitioned indexes came with 11.
      "do $$ begin if current_setting('server_version_num')::int >= 110000 then"
          " execute 'create index part_k_idx on " + s + ".part (k)'; end if; end $$",
      // A partition's parent comes before its constraints.
      "alter table " + s + ".part1 add constraint small check (k < 5)",
      "create table " + s + ".inh_p (a int)",
      "create table " + s + ".inh_c (b int) inherits (" + s + ".inh_p)",
      "create table " + s + ".secured (a int)",
      "alter table " + s + ".secured enable row level security",
      "create policy own on " + s + ".secured for select to " + role + " using (a > 0)",
      "grant select on " + s + ".t1 to " + role,
      "grant update (name) on " + s + ".t1 to " + role,
      "create table " + s + ".stats (a int, b int)",
      "create statistics " + s + ".st1 on a, b from " + s + ".stats",
      "create statistics " + s + ".st2 (dependencies) on a, b from " + s + ".stats",
      "create rule r1 as on insert to " + s + ".stats do also notify stats_inserted",
      "create rule r2 as on update to " + s + ".stats do instead nothing",
      "alter table " + s + ".stats disable rule r2",
      "alter table " + s + ".stats replica identity full",
      "create view " + s + ".v2 with (security_barrier) as select id from " + s +
          ".t1 where id > 0 with local check option",
      "create aggregate " + s + ".agg1(int) (sfunc = int4pl, stype = int)",
      "create function " + s + ".w1() returns int window language internal"
          " as 'window_row_number'",
      // Procedures came with 11; the fixture runs on 10 too.
      "do $$ begin if current_setting('server_version_num')::int >= 110000 then"
          " execute 'create procedure " + s + ".p1(x int) language sql as ''select 1''';"
          " end if; end $$",
      "create function " + s + ".fm(" + s + ".mood, int[]) returns int language sql"
          " as 'select 1'",
      "create function " + s + ".eq3(int, text) returns bool language sql as 'select true'",
      "create operator " + s + ".=== (leftarg = int, rightarg = text, procedure = " + s +
          ".eq3)",
      "comment on operator " + s + ".=== (int, text) is 'three eq'",
      "create function " + s + ".neg(text) returns text language sql as 'select $1'",
      "create operator " + s + ".!! (rightarg = text, procedure = " + s + ".neg)",
      "create cast (" + s + ".mood as text) with inout",
      "create conversion " + s + ".conv1 for 'LATIN1' to 'UTF8' from iso8859_1_to_utf8",
      "create function " + s + ".evt() returns event_trigger language plpgsql as 'begin end'",
      // Disabled in the transaction that makes it: other tests' DDL never fires it.
      "create event trigger " + s + "_evt on ddl_command_start execute procedure " + s +
          ".evt(); alter event trigger " + s + "_evt disable",
      "comment on constraint pos on " + s2 + ".child is 'positive id'",
      "comment on trigger tr1 on " + s + ".t1 is 'before insert'",
      "comment on rule r1 on " + s + ".stats is 'tells'",
      "comment on constraint zz on domain " + s + ".code is 'short'",
      "alter default privileges in schema " + s + " grant select on tables to " + role,
      "create publication " + s + "_pub1 for table " + s + ".t1",
      // Column lists, row filters and whole schemas came with 15.
      "do $$ begin if current_setting('server_version_num')::int >= 150000 then"
          " execute 'create publication " + s + "_pub2 for table " + s2 +
          ".child (id, note) where (id > 1)';"
          " execute 'create publication " + s + "_pub3 for tables in schema " + s + "';"
          " else execute 'create publication " + s + "_pub2 for table " + s2 + ".child';"
          " end if; end $$",
      "create collation " + s + ".coll1 (locale = 'C')",
      "comment on collation " + s + ".coll1 is 'plain bytes'",
      "alter role " + role + " set search_path = " + s,
      "create text search configuration " + s + ".tsc (copy = pg_catalog.english)",
      "comment on text search configuration " + s + ".tsc is 'words'",
      "create text search dictionary " + s + ".tsd (template = simple, stopwords = english)",
      "alter text search configuration " + s + ".tsc alter mapping for asciiword with " + s +
          ".tsd, english_stem",
      "create foreign data wrapper " + s + "_fdw options (debug 'on')",
      "create server " + s + "_srv foreign data wrapper " + s + "_fdw options (host 'nowhere')",
      "create user mapping for " + role + " server " + s + "_srv options (user 'u')",
      "create foreign table " + s + ".ft1 (a int options (column_name 'aa'), b text) server " +
          s + "_srv options (table_name 'remote')",
      // Never connects: made without a slot, and dropped without one.
      "create subscription " + s + "_sub connection 'host=127.0.0.1 port=1 dbname=none'"
          " publication " + s + "_pub1 with (connect = false, slot_name = NONE)",
  };
}

// The same six drops that open fixtureSql, written out a second time. An object added outside the
// two schemas needs its drop in both lists, unless a cascade here takes it along, or the next run
// stops at a name that exists. Each drop says if exists, so the list also works on a half-made
// fixture or twice in a row.
inline std::vector<std::string> cleanupSql(const std::string& s, const std::string& role) {
  // The role goes last: PostgreSQL refuses to drop a role while a grant, a policy, a user mapping
  // or default privileges still name it, and those go with the schemas and the wrapper. Cascading
  // from the wrapper takes the server, the user mapping and foreign table ft1. Cascading from
  // schema s takes the event trigger through its function evt(), but from child in the second
  // schema just the foreign key to t1, so that schema needs a drop of its own.
  return {"drop subscription if exists " + s + "_sub",
          "drop publication if exists " + s + "_pub1, " + s + "_pub2, " + s + "_pub3",
          "drop foreign data wrapper if exists " + s + "_fdw cascade",
          "drop schema if exists " + s + " cascade", "drop schema if exists " + s + "_2 cascade",
          "drop role if exists " + role};
}

// cases() fills this by position, as {name, commands} or {name, commands, true}, so a new field
// belongs at the end with a default; put earlier, it would shift the values of the existing
// entries.
struct Case {
  std::string name;
  // The commands of a case share a session: a search_path, \pset, \x or \t set by one holds for
  // those after it. Each is an entry of its own because psql takes either SQL or a single
  // backslash command in one -c.
  std::vector<std::string> commands;  // -c commands, in order
  // The exit status too: the case's last command is the one that decides it.
  bool status = false;
};

// `database` is the test database (\l names it alone: tests elsewhere make
// databases of their own meanwhile). `catalogsPsql15Reads` false (a server
// from 17 on) leaves out what psql 15 itself gets wrong there: its \l
// and \dO fail on renamed columns, and a statistics object gains
// "; STATISTICS " with nothing after it.
inline std::vector<Case> cases(const std::string& s, const std::string& role,
                               const std::string& database, bool catalogsPsql15Reads = true) {
  // Has to be built the same way as in fixtureSql, since the cases name that schema's objects by
  // it. A pattern of s and a star catches both schemas: with s = "dc", \dn dc* lists dc and dc_2.
  const std::string s2 = s + "_2";
  // With s alone on the path, an unqualified command lists the fixture's first schema and leaves
  // out public and the second one, so what other tests make there doesn't show. Objects of the
  // second schema are reached by a qualified name or pattern, as in \dt *.child. The cases for
  // operator classes, the missing extension and the databases do without this command, as what
  // they name is in neither schema of the fixture.
  const std::string path = "set search_path = " + s;
  // Order inside a case matters. In the formats case a bare \x toggles, so expanded output holds
  // from there to \x off while the format goes from aligned to unaligned, csv and back; another
  // bare \x in between would end it early. In the case on functions by kind the path moves to
  // public near the end, so the argument of fm is tried as a bare mood, off the path by then, and
  // as a qualified one. The cases with status true end in the command that names a missing object,
  // since the last command decides the exit status.
  std::vector<Case> all = {
      {"relation lists of the search path",
       {path, "\\d", "\\dt", "\\di", "\\dv", "\\ds", "\\dm", "\\dti", "\\dvm", "\\d+", "\\dt+",
        "\\di+", "\\ds+"}},
      {"patterns: wildcards, schemas, case and quotes",
       {path, "\\dt t?", "\\dt *1", "\\dt " + s2 + ".*", "\\dt *.child", "\\d " + s2 + ".child*",
        "\\dt \"MixedCase\"", "\\dt MixedCase", "\\dt mixedcase", "\\dt \"odd name\"",
        "\\dt " + s + "*.t1", "\\dtS pg_class", "\\dt nosuch", "\\dt " + s + ".nosuch",
        "\\d \"MixedCase\" extra"}},
      {"tables with every footer",
       {path, "\\d t1", "\\d+ t1", "\\d " + s2 + ".child", "\\d+ " + s2 + ".child", "\\d ul",
        "\\d secured", "\\d \"MixedCase\"", "\\d \"odd name\"", "\\dS pg_class"}},
      {"partitions and inheritance",
       {path, "\\d part", "\\d+ part", "\\d part1", "\\d+ part1", "\\d inh_p", "\\d+ inh_p",
        "\\d inh_c"}},
      {"views, sequences and indexes",
       {path, "\\d v1", "\\d+ v1", "\\d mv1", "\\d+ mv1", "\\d seq1", "\\d owned_seq",
        "\\d t1_big_seq", "\\d t1_pkey", "\\d+ t1_pkey", "\\d " + s2 + ".child_note_idx",
        "\\d " + s2 + ".child_note_key", "\\d t*"}},
      {"schemas, functions, types, roles, extensions, privileges",
       {path, "\\dn " + s + "*", "\\dn+ " + s + "*", "\\df", "\\df+", "\\df f?", "\\dT", "\\dT+",
        "\\dT " + s + ".m*", "\\dT int", "\\dT \"int\"", "\\dT int[]", "\\dT int4[]",
        "\\dT FLOAT[]", "\\dT x[]y", "\\dT \"integer[]\"", "\\dD", "\\dD+", "\\dD " + s + ".c*", "\\db pg_default",
        "\\db nosuch", "\\du " + role, "\\du+ " + role, "\\dg " + role, "\\dx plpgsql",
        "\\z", "\\dp t1", "\\dn nosuch", "\\df nosuch"}},
      {"functions by kind and by argument types",
       {path, "\\dfa", "\\dfn", "\\dfp", "\\dft", "\\dfw", "\\dfan", "\\dfa+ agg1",
        "\\df f1 int", "\\df f1 text", "\\df f1 int4 text", "\\df f1 * -", "\\df f1 -",
        "\\df f1 int text extra", "\\df fm mood int[]", "\\df fm " + s2 + ".mood",
        "\\df fm * _int4", "\\dfS int4pl int integer", "\\df * pg_catalog.text",
        "\\df f1 a.b.c.d", "set search_path = public", "\\df " + s + ".fm mood",
        "\\df " + s + ".fm " + s + ".mood"}},
      {"operators by name and by argument types",
       {path, "\\do", "\\do+", "\\do === int text", "\\do === * *", "\\do !! text",
        "\\do !! - text", "\\do === int", "\\doS ~~ text text", "\\doS+ ~~ - *",
        "\\do+ " + s + ".*", "\\do nosuch"}},
      {"extensions' objects, conversions, casts, event triggers, large objects",
       {path, "\\dx+ plpgsql", "\\dx+ nosuch", "\\dc", "\\dc+", "\\dcS " + s + ".*",
        "\\dc nosuch", "\\dC " + s + ".mood", "\\dC+ mood", "\\dC nosuch", "\\dy " + s + "_evt",
        "\\dy+ " + s + "*", "\\dl", "\\dl+"}},
      {"languages, access methods, default privileges, descriptions, settings",
       {path, "\\dL", "\\dLS", "\\dL+", "\\dLS+ sql", "\\dA", "\\dA+", "\\dA b*", "\\ddp " + s,
        "\\ddp nosuch", "\\dd", "\\ddS " + s2 + ".*", "\\dd tr*", "\\dd nosuch",
        "\\dconfig work_mem", "\\dconfig+ work*", "\\dconfig timezone", "\\dconfig \"TimeZone\"",
        "\\dconfig+ enable_*", "\\dconfig nosuch"}},
      {"publications and subscriptions",
       {path, "\\dRp " + s + "*", "\\dRp+ " + s + "*", "\\dRp+ nosuch", "\\dRs " + s + "*",
        "\\dRs+ " + s + "*", "\\d t1", "\\d+ t1", "\\d " + s2 + ".child"}},
      {"aggregates and the settings of roles",
       {path, "\\da", "\\da+", "\\daS count", "\\da " + s + ".*", "\\drds " + role,
        "\\drds " + role + " nosuch", "\\drds nosuch"}},
      {"foreign data",
       {path, "\\dew " + s + "*", "\\dew+ " + s + "*", "\\des " + s + "*", "\\des+ " + s + "*",
        "\\deu " + role, "\\deu+ " + s + "*", "\\det", "\\det+", "\\d ft1", "\\d+ ft1",
        "\\dE"}},
      {"text search",
       {path, "\\dF", "\\dFd", "\\dFd+ " + s + ".*", "\\dFp", "\\dFt+", "\\dF " + s + ".*",
        "\\dF nosuch", "\\dF+ tsc", "\\dF+ english", "\\dFp+", "\\dFp+ nosuch",
        "\\pset format unaligned", "\\dF+ tsc", "\\dFp+ default"}},
      {"a text search configuration that is not there fails the command",
       {path, "\\dF+ nosuch"}, true},
      {"partitioned relations and extended statistics",
       {path, "\\dP", "\\dP+", "\\dPt", "\\dPi+", "\\dPn", "\\dPn+", "\\dP " + s + ".*",
        "\\dX", "\\dX " + s + ".st1", "\\dX nosuch"}},
      {"operator classes and families",
       {"\\dAc btree int4", "\\dAc+ btree", "\\dAc * text", "\\dAc nosuch",
        "\\dAf btree integer*", "\\dAf+ btree", "\\dAf gist", "\\dAf * \"char\""}},
      {"an extension that is not there fails the command", {"\\dx plpgsql", "\\dx+ nosuch"}, true},
      {"function and view definitions",
       {path, "\\sf f1", "\\sf+ f1", "\\sf f2(int)", "\\sv v1", "\\sv+ v1", "\\sv v2",
        "\\d+ v2", "\\sf nosuch",
        "\\sv nosuch", "\\sv mv1", "\\encoding"}},
      {"the describe tables in every format",
       {path, "\\pset format unaligned", "\\dt", "\\d t1", "\\d seq1", "\\pset format csv", "\\dt",
        "\\d t1", "\\pset format aligned", "\\x", "\\dt", "\\d t1", "\\d seq1", "\\dn nosuch",
        "\\pset null (null)", "\\dt+", "\\dn+ " + s + "*", "\\df+", "\\dT+", "\\z", "\\dD",
        "\\pset null ''", "\\pset format unaligned", "\\dt", "\\d t1", "\\d owned_seq",
        "\\dn nosuch",
        "\\pset format csv", "\\d owned_seq", "\\pset format aligned", "\\x off",
        "\\pset null (null)", "\\d+ t1", "\\pset footer off", "\\pset title mine", "\\dt",
        "\\d seq1", "\\pset border 2", "\\dt", "\\d t1", "\\t", "\\dt", "\\d t1"}},
      {"a missing relation fails the command", {path, "\\d t1", "\\d nosuch"}, true},
  };
  // Whole cases are left out and not single commands, so the cases above stay the same for either
  // value. That works because none of them uses \l or \dO, or describes table stats by name or
  // pattern; a new command that does so belongs in this block. A caller that doesn't pass the flag
  // gets these three cases.
  if (catalogsPsql15Reads) {
    // psql reads the name as a pattern: it folds unquoted upper-case letters and takes * and ? as
    // wildcards, so database should be a plain lower-case name. The second command covers a
    // pattern that matches nothing.
    all.push_back({"databases", {"\\l " + database, "\\l nosuch"}});
    // These print what the fixture put on stats: st1 with the default kinds and st2 with
    // dependencies alone, rule r1 enabled and r2 disabled. \d+ adds the replica identity, which
    // the fixture set to full.
    all.push_back({"statistics objects and rules", {path, "\\d stats", "\\d+ stats"}});
    // The first two commands list coll1, the one collation the fixture makes in s. The S brings in
    // the system's collations, and the quotes keep the case of C, which would otherwise be looked
    // up as c.
    all.push_back({"collations", {path, "\\dO", "\\dO+", "\\dOS \"C\"", "\\dO nosuch"}});
  }
  return all;
}

}  // namespace describecases
