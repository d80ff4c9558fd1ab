select true as t, false as f, null::boolean as n;
select name, active from people order by id;
select null as nothing, '' as empty, ' ' as blank;
select * from people where false;
