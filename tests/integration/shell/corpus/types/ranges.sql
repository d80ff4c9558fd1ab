select int4range(1, 10) as r, numrange(1.5, 2.5, '[]') as n, daterange('2024-01-01', '2024-02-01') as d;
select 'empty'::int4range as e, tstzrange(null, null) as unbounded;
select int4multirange(int4range(1, 3), int4range(5, 8)) as m;
