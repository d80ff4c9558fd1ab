select 'a'::char(3) as c, 'abc'::varchar(5) as v, 'x'::name as nm, 42::oid as o;
select point(1, 2) as p, '((0,0),(1,1))'::box as bx, '<(0,0),1>'::circle as ci;
select 'fat & rat'::tsquery as q, to_tsvector('english', 'the fat rats') as v;
select B'1010' as bits, 'pen'::regclass as missing_is_error;
select 'shop.items'::regclass as rel, 'integer'::regtype as typ;
