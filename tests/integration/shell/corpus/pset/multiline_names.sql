-- Column names of several lines: each line centred with psql's + marks in
-- the aligned forms (every border, expanded and wrapped), as they are in
-- the unaligned and CSV forms.
select id as "item
number", name, price as "unit
price
(EUR)" from shop.items order by id;
select E'v1\nv2' as "h1
h2", 'x' as "y
z", E'tab\there' as "a	b
c";
select 1 as "a
b" where false;
\pset border 0
select id as "item
number", name, price as "unit
price
(EUR)" from shop.items order by id;
\pset border 2
select id as "item
number", name, price as "unit
price
(EUR)" from shop.items order by id;
\x
select id as "item
number", name, E'l1\nl2\nl3' as "d
e" from shop.items order by id;
\pset border 1
select id as "item
number", name, E'l1\nl2\nl3' as "d
e" from shop.items order by id;
\pset border 0
select id as "item
number", name, E'l1\nl2\nl3' as "d
e" from shop.items order by id;
select id, name from shop.items order by id;
\pset format wrapped
\pset columns 14
select repeat('ab', 12) as "a
b", name as "c" from shop.items order by id;
\pset border 1
select repeat('ab', 12) as "a
b", name as "c" from shop.items order by id;
\pset border 2
select repeat('ab', 12) as "a
b", name as "c" from shop.items order by id;
select g, repeat('x', 30) as "long
name" from generate_series(1, 11) g;
\x
\pset columns 24
select repeat('ab', 12) as "a
b", name as "c
d" from shop.items order by id;
\pset format unaligned
select id as "item
number", name from shop.items order by id;
\pset format csv
select id as "item
number", name from shop.items order by id;
-- The same in ascii, the marks after the cells.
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
