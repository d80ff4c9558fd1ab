-- The old-ascii line style: every border, aligned, expanded and wrapped,
-- with values and names of several lines (its marks stand on the left).
\pset linestyle old-ascii
\pset title 'Items'
select id, name, price, E'a\nb' as "several
lines" from shop.items order by id;
\pset border 0
select id, name, E'a\nb' as m from shop.items order by id;
\pset border 2
select id, name, E'a\nb' as m from shop.items order by id;
select 1 as a where false;
\x
select id, name, E'a\nb' as "m
n" from shop.items order by id;
\pset border 1
select id, name, E'a\nb' as m from shop.items order by id;
select id, repeat('x', 20) as "a much longer name", name from shop.items order by id;
\pset border 0
select id, name, E'a\nb' as m from shop.items order by id;
\t
select id, name from shop.items order by id;
\pset border 1
select id, name from shop.items order by id;
\pset border 2
select id, name from shop.items order by id;
\t
\x
\pset title
\pset format wrapped
\pset columns 24
\pset border 1
select id, repeat('xy', 20) as w, E'a\nb' as "c
d" from shop.items order by id limit 2;
\pset border 0
select id, repeat('xy', 20) as w, E'a\nb' as m from shop.items order by id limit 2;
\pset border 2
select id, repeat('xy', 20) as w, E'a\nb' as m from shop.items order by id limit 2;
\x
select id, repeat('xy', 20) as w, E'a\nb' as "c
d" from shop.items order by id limit 2;
\pset border 1
select id, repeat('xy', 20) as w from shop.items order by id limit 2;
\x
\pset format aligned
\pset border 2
select id, name from shop.items order by id;
select id, name from shop.items order by id;
select id, name from shop.items order by id;
select id, name from shop.items order by id;
\x
select id, name from shop.items order by id;
select id, name from shop.items order by id;
\pset border 1
select id, name from shop.items order by id;
\x
select id, name from shop.items order by id;
\pset linestyle U
\pset linestyle x
\pset
\pset linestyle a
select id, name from shop.items order by id;
-- Borderless old-ascii: the marks before the cells part the columns.
\pset linestyle old-ascii
\pset format wrapped
\pset columns 22
\pset border 0
select id, repeat('xy', 20) as "w
v", E'a\nb' as "c
d" from shop.items order by id limit 2;
\x
select id, repeat('xy', 20) as "w
v", E'a\nb' as "c
d" from shop.items order by id limit 2;
select id, repeat('xy', 20) as w from shop.items order by id limit 2;
\t
select id, repeat('xy', 20) as w from shop.items order by id limit 2;
\pset border 1
select id, repeat('xy', 20) as "w
v" from shop.items order by id limit 2;
\pset border 2
select id, repeat('xy', 20) as "w
v" from shop.items order by id limit 2;
\t
\x
\pset border 1
select E'a\nb' as "x
y", 1 as z where false;
\pset format aligned
\pset border 0
select E'a\nb\nc' as x, E'p\nq' as "y
z", 1 as n;
\pset border 1
select E'a\nb\nc' as x, E'p\nq' as "y
z", 1 as n;
