-- \pset numericlocale on: the numeric columns' whole digits grouped (the
-- test runs in C.UTF-8, whose grouping psql makes ","), in every form;
-- exponents, NaN, infinities, money and other columns as they are.
\pset numericlocale on
\pset null NULL
select 1234567.891::numeric as n, 12345678::int as i, -1234.5::float8 as f, 1e20::float8 as e,
       123::int2 as s, 1234::money as m, '12345' as t, 123456789012::int8 as big,
       null::int as none, 'NaN'::numeric as nan, '-Infinity'::float8 as inf, -0.5 as half,
       1.5e300::float8 as huge, 100000000::oid as o;
select id * 1000 as id, name, price * 1000 as price from shop.items order by id;
\x
select id * 1000 as id, name, price * 1000 as price from shop.items order by id;
\x
\pset format unaligned
select id * 1000 as id, name, price * 1000 as price from shop.items order by id;
\pset format csv
select id * 1000 as id, name, price * 1000 as price from shop.items order by id;
\pset format html
select id * 1000 as id, name, price * 1000 as price from shop.items order by id;
\pset format wrapped
\pset columns 20
select 12345678901234567890::numeric as n, 'x' as t;
