\set AUTOCOMMIT off
insert into people (name) values ('pending');
rollback;
select count(*) from people;
commit;
\set AUTOCOMMIT on
