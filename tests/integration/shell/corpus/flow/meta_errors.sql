-- What psql's own commands say when they cannot do what is asked: each line
-- starts with the script's place, as psql writes it.
\nosuch
\nosuch with words after it
\dq
select 'an unknown command leaves the statement' as s \zz
;
\unset
\x maybe
\t yes
\t maybe
\timing maybe
\timing off
\else
\endif
select 1 where false \gset
select 1 as a, 2 as b union all select 3, 4 \gset
\i /nonexistent-folder/script.sql
\o /nonexistent-folder/out.txt
\w /nonexistent-folder/buffer.sql
select 1 \g /nonexistent-folder/result.txt
select 1/0;
do $$ begin raise notice 'a notice from line %', 24; end $$;
\echo the script goes on
