\pset null '(nil)'
select name, born from people order by id;
\x on
select name, born from people order by id;
\x off
\a
select name, born from people order by id;
\a
\pset format csv
select name, born from people order by id;
\pset format aligned
\pset null ''
