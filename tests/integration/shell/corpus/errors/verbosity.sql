\set VERBOSITY verbose
select 1/0;
insert into people (id, name) values (1, 'dup');
\set VERBOSITY terse
select 1/0;
\set VERBOSITY sqlstate
select 1/0;
\set VERBOSITY default
select 1/0;
\errverbose
