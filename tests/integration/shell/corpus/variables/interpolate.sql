\set tbl people
\set col name
\set val 'Ada'
select :"col" from :tbl where :"col" = :'val';
\set n 2
select * from people where id = :n;
\set q 'it''s'
select :'q' as quoted;
\echo :'q' :"q"
