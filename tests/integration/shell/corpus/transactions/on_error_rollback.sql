\set ON_ERROR_ROLLBACK on
begin;
insert into people (name) values ('kept');
select 1/0;
insert into people (name) values ('also kept');
commit;
select name from people where name like '%kept' order by name;
