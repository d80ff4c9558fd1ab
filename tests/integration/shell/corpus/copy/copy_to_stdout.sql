copy shop.items to stdout;
copy (select id, name from shop.items order by id) to stdout (format csv, header);
copy people (name) to stdout;
