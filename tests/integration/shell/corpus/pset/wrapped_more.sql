\pset format wrapped
\pset columns 30
select 'short' as a_rather_long_header, repeat('ab ', 12) as b, E'multi\nline value that is long' as c;
select id, name, repeat('z', 40) as zz from shop.items order by id;
\pset border 2
select E'first line is long enough to wrap\nsecond' as m, 1 as n;
\x on
select repeat('long ', 10) as l, 1 as n;
\x off
\pset columns 80
select repeat('w', 100) as w;
