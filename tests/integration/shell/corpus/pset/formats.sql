\pset format unaligned
select id, name, price from shop.items order by id;
select E'x\ny' as multi, 'b' as b;
\pset format csv
select id, name, price from shop.items order by id;
select 'a,b' as comma, 'say "hi"' as quote, E'two\nlines' as nl, null as n;
\pset csv_fieldsep ';'
select 1 as a, 'x;y' as b;
\pset format aligned
\pset
