select 'a very long literal that goes on and on and on and on and on and on and on and on' as x, nosuch_column_here, 'another long literal after the error position, for the tail to be cut' as y;
select 1,
       2,
       nosuch;
select 'ünïcødé ünïcødé' as u, nosuch;
insert into people (id, name) values (1, 'dup'), (2, 'dup');
select * from people where born > 'not a date';
select 1 from people group by nosuch;
