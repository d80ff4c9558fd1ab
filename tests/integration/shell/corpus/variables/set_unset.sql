\set n 5
\set name 'Ada'
\echo :n :name
\set joined a b c
\echo :joined
\set empty
\echo [:empty]
\unset n
\echo :n
select :'name' as quoted, :"name" as ident;
\set tbl people
select count(*) from :tbl;
select ':n' as in_literal, 1::int as cast;
\set ECHO_HIDDEN off
\echo :ECHO_HIDDEN
