\pset format a
\pset format u
select 1 as a where false;
\x on
select 1 as a where false;
\x off
\pset format csv
select 1 as a where false;
\pset tuples_only maybe
\pset title 'With title'
\pset format aligned
\t on
select 1 as a;
\t off
\pset border 2
\x auto
\pset columns 20
select 'a fairly long value here' as v, 1 as n;
select 1 as n;
\pset expanded
\pset expanded
\pset x
