select id, name from shop.items order by id \g
select id, name from shop.items order by id \gx
select 1 as x
\g
select 'again' as word;
\g
