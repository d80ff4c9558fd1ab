select
  1 as a,
  2 as b;
select 'a;b' as semicolon_in_literal, $$dollar;quoted$$ as d;
select 1 as first; select 2 as second;
select "id"
  from shop.items
  where id = 1
;
