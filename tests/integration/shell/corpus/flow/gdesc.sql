-- The result's columns, without running the query.
select id, name, price, added from shop.items \gdesc
select 1 as a, 'x' as b, 2.5::numeric(5,1) c, now(), null, array[1], '{}'::text[] t \gdesc
select * from people
\gdesc
select nosuch
\gdesc
select 1,
  nosuch
\gdesc
select nextval('shop.order_no') \gdesc
select nextval('shop.order_no');
create table gd (n integer) \gdesc
\d gd
values (1, 'a') \gdesc
\pset title 'cols'
table shop.cheap \gdesc
\pset title
\pset format unaligned
with t as (select 1 as n) select n, n + 0.5 as half from t \gdesc
\pset format aligned
begin;
select 1 as inside \gdesc
select 1 as still_open;
select 1/0;
select 1 as failed \gdesc
rollback;
select 1 as again;
\gdesc
\set ECHO queries
select 2 as echoed \gdesc
