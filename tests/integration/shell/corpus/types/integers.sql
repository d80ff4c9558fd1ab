-- smallint, integer and bigint, negative, zero and beyond 32 bits
select 1::smallint as s, -32768::smallint as smin, 2147483647 as i, -2147483648 as imin,
       9223372036854775807 as big, 0::int8 as zero;
select x as n, x * x as square from generate_series(-3, 3) as x;
select 12345678901 as wide union all select 7;
