create function noisy(n int) returns int language plpgsql as $$
begin
  raise notice 'row %', n;
  return n;
end $$;
select noisy(x) as n from generate_series(1, 3) x;
select noisy(1) as a, noisy(2) as b;
