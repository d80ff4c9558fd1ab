do $$ begin raise notice 'a notice'; raise warning 'a warning'; raise info 'an info'; end $$;
do $$ begin raise notice 'with detail' using detail = 'the detail', hint = 'the hint'; end $$;
set client_min_messages = warning;
do $$ begin raise notice 'hidden'; raise warning 'shown'; end $$;
reset client_min_messages;
drop table if exists nosuch;
create table if not exists people (x int);
select 'after' as done;
