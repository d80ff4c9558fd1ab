select 1 as one union all select 2;
\echo :ROW_COUNT :ERROR :SQLSTATE
select 1/0;
\echo :ROW_COUNT :ERROR :SQLSTATE :LAST_ERROR_SQLSTATE
\echo :LAST_ERROR_MESSAGE
update people set active = true;
\echo :ROW_COUNT
\echo :'LAST_ERROR_MESSAGE'
