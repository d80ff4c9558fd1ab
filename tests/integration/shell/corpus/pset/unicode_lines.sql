-- The unicode line style: every border, aligned, expanded and wrapped, with
-- values and names of several lines, and each mix of single and double
-- border, column and header lines.
\pset linestyle unicode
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
\pset unicode_border_linestyle double
select id, name from shop.items order by id;
\pset unicode_column_linestyle d
select id, name from shop.items order by id;
\pset unicode_header_linestyle DOUBLE
select id, name from shop.items order by id;
\pset unicode_border_linestyle single
select id, name from shop.items order by id;
\x
select id, name from shop.items order by id;
\pset unicode_column_linestyle single
select id, name from shop.items order by id;
\pset border 1
select id, name from shop.items order by id;
\x
select id, name from shop.items order by id;
\pset unicode_header_linestyle
\pset unicode_header_linestyle triple
\pset linestyle U
\pset linestyle x
\pset
\pset linestyle a
select id, name from shop.items order by id;
