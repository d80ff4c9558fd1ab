-- Each value of the result runs as a statement, row by row, left to right.
select format('create table gx_%s (n integer)', n) from generate_series(1, 3) n \gexec
select 'insert into gx_1 values (1)', null, 'select count(*) from gx_1' \gexec
select 'select 1 as one', 'select ''a'' as x' union all select 'select 2/0', 'select 3' \gexec
\set ECHO queries
select 'select 5 as five' \gexec
\set ECHO all
select 'select 6 as six' \gexec
\set ECHO errors
select 'select nosuch' \gexec
\set ECHO none
\set x replaced
select 'select '':x'' as kept' \gexec
select 1 where false \gexec
create table gx_none (n integer) \gexec
select nosuch
\gexec
select 'drop table gx_' || n from generate_series(1, 3) n
\gexec
\set ON_ERROR_STOP on
select 'select 7', 'select 1/0', 'select 8' \gexec
select 'not reached'
