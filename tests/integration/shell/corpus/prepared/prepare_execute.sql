prepare get_item (int) as select id, name, price from shop.items where id = $1;
execute get_item(1);
execute get_item(99);
prepare add_person (text) as insert into people (name) values ($1);
execute add_person('Prepared');
deallocate add_person;
execute add_person('gone');
prepare bad as select nosuch;
deallocate all;
