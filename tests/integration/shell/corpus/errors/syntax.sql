select 1 +;
selec 1;
select nosuch from shop.items;
select 'a' +* 2;
select 1,
  'x' || nosuch,
  3;
select * from nosuch_table;
select 1/0;
select 'still running' as after_errors;
