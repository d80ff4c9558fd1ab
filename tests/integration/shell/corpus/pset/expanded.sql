\x
select * from people order by id;
select E'a\nbb' as multi, 'z' as last;
select * from people where false;
\x auto
\pset columns 30
select id, name, price, added from shop.items order by id;
select 1 as a;
\pset columns 0
\x off
select 1 as a;
