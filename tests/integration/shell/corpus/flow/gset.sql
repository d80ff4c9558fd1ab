select 42 as answer, 'pen' as item \gset
\echo :answer :item
select name from shop.items where id = 2 \gset it_
\echo :it_name
select 1 as a where false \gset
select 1 as a, 2 as b union all select 3, 4 \gset
