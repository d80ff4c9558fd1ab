-- The database every corpus script starts from: made once, copied afresh
-- for each run of each script.
create schema shop;
create table shop.items (
  id integer primary key,
  name text not null,
  price numeric(10,2) default 0,
  added date
);
create index items_name_idx on shop.items (name);
insert into shop.items values
  (1, 'pen', 1.50, '2024-01-05'),
  (2, 'notebook', 3.25, '2024-02-10'),
  (3, 'ink', 12.00, null);
create view shop.cheap as select id, name from shop.items where price < 5;
create sequence shop.order_no start 100;
create table people (id serial primary key, name text, born date, active boolean default true);
insert into people (name, born, active) values
  ('Ada', '1815-12-10', true), ('Alan', '1912-06-23', false), ('Grace', null, true);
create function shop.double_it(n integer) returns integer
  language sql immutable as 'select n * 2';
create function add_one(n bigint) returns bigint language sql as 'select n + 1';
