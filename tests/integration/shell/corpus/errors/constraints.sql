create table u (id int primary key, v int check (v > 0), ref int references shop.items(id));
insert into u values (1, 1, 1);
insert into u values (1, 2, 2);
insert into u values (2, -1, 1);
insert into u values (3, 1, 99);
insert into u values (null, 1, 1);
update shop.items set name = null where id = 1;
delete from shop.items where id = 1;
