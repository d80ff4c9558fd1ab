-- numeric of every scale, float4 and float8, and their special values
select 1.5::numeric as a, 100::numeric(10,3) as b, -0.000001 as c, 1e20::numeric as d;
select 'NaN'::numeric as nan, 'Infinity'::float8 as inf, '-Infinity'::float4 as ninf;
select 0.1::float8 + 0.2 as sum, 1.0/3 as third, 3.14::float4 as pi4, 1e-7::float8 as tiny;
select avg(x) as mean, sum(x) as total from generate_series(1, 10) x;
