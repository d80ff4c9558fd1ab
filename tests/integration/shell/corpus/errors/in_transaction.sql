begin;
insert into people (name) values ('x');
select nosuch;
insert into people (name) values ('y');
rollback;
savepoint outside;
release savepoint nosuch;
