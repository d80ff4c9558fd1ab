select date '2004-05-12' as d, time '13:45:06.5' as t, timetz '13:45:06+02' as ttz;
select timestamp '2024-02-29 23:59:59.123456' as ts, timestamptz '2024-02-29 12:00:00+00' as tstz;
select date 'infinity' as inf, date '0044-03-15 BC' as bc, timestamp '-infinity' as ninf;
set timezone = 'America/New_York';
select timestamptz '2024-07-04 12:00:00+00' as summer;
select name, added from shop.items order by id;
