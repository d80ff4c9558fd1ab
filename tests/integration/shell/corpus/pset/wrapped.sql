\pset format wrapped
\pset columns 40
select id, repeat('word ', 12) as text, name from shop.items order by id;
select 'short' as a, 'also short' as b;
\pset border 2
select id, repeat('abc ', 15) as text from shop.items where id = 1;
\pset border 0
select id, repeat('xyz ', 15) as text from shop.items where id = 1;
\pset columns 0
select id, repeat('word ', 12) as text from shop.items where id = 1;
