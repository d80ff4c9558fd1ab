\x on
\pset title 'People'
select * from people order by id;
\pset border 2
select * from people order by id;
\pset border 0
select * from people order by id;
\pset title
\pset border 1
\t on
select name from people order by id;
\t off
\x off
\pset border 2
\t on
select name, active from people order by id;
