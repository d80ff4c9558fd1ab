create function boom() returns int language plpgsql as $$ begin return 1/0; end $$;
select boom();
\set SHOW_CONTEXT never
select boom();
\set SHOW_CONTEXT always
do $$ begin raise notice 'with context'; end $$;
\set SHOW_CONTEXT errors
do $$ begin raise exception 'custom % failure', 42 using detail = 'some detail', hint = 'a hint'; end $$;
do $$ begin raise sqlstate 'P0042' using message = 'by state'; end $$;
