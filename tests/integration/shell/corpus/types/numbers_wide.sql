select 123456789012345678901234567890.123456789 as big, -0.5 as neg, 1e300::float8 as huge,
       1.5e-10::float8 as small, '-12.5'::money as negm, 255::bit(8) as bits;
select x::numeric(6,2) as n from (values (1), (22.5), (-333.25)) v(x);
select 1::int2 + 1 as i2, 2::int8 * 3 as i8, 7 / 2 as div, 7 % 3 as modulo, 2 ^ 10 as power;
