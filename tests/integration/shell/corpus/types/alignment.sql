select 42::oid as o, '7'::xid as x, '3'::cid as c, '1.5'::money as m, 12::int2 as s, 2.5::float4 as f4;
select 'abc'::regclass is null as b, '10'::xid8 as x8;
select array[1,2] as arr, 1::bit as bt, '1 day'::interval as iv, 3::numeric as n;
