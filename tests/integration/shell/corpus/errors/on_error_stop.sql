\set ON_ERROR_STOP on
select 'before' as step;
select 1/0;
select 'never' as step;
