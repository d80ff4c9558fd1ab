-- The html form of every kind of result.
\pset format html
\i pset/markup_body.inc
\pset tableattr 'class="items" width=90%'
select id, name from shop.items order by id;
\x
select id, name from shop.items order by id;
