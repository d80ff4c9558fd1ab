-- a comment line alone
select 1 as one; -- after a statement
/* a block
   comment */
select /* inline */ 2 as two;
select 3 -- inside a statement
  as three;
/* nested /* comments */ work */ select 4 as four;
select '-- not a comment' as text, '/* nor this */' as t2;
--
select 5 as "quoted -- name";
