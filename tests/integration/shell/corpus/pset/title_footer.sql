\pset title 'Items on hand'
select id, name from shop.items order by id;
\pset footer off
select id, name from shop.items order by id;
\pset footer on
\pset title
select id from shop.items order by id;
\C 'Short caption'
select 1 as one;
\C
\pset footer
select 2 as two;
