\pset format unaligned
\pset fieldsep ';'
select id, name, price from shop.items order by id;
\pset recordsep '~'
select id, name from shop.items order by id;
\pset recordsep '\n'
\pset fieldsep_zero
\pset fieldsep ','
\pset tuples_only on
select id, name from shop.items order by id;
\pset fieldsep
\pset recordsep
