\pset border 0
select id, name, price from shop.items order by id;
select E'a\nb' as multi, 1 as n;
\pset border 2
select id, name, price from shop.items order by id;
select E'a\nb' as multi, 1 as n;
select 1 where false;
\pset border 1
select id, name from shop.items order by id;
