\pset null '<null>'
select name, born from people order by id;
\t
select name, born from people order by id;
\pset tuples_only off
\pset null
select null as n;
\a
select name, born from people order by id;
\a
