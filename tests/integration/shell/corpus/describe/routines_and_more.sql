-- Functions by kind and by argument types, operators, and the lists of the
-- catalog's other objects.
create aggregate shop.total(integer) (sfunc = int4pl, stype = integer);
create function shop.is_cheap(integer, text) returns boolean language sql as 'select $1 < 5';
create operator shop.<<< (leftarg = integer, rightarg = text, function = shop.is_cheap);
comment on operator shop.<<< (integer, text) is 'cheaper than';
create publication items_pub for table shop.items;
\dfa shop.*
\dfn shop.*
\df shop.double_it int
\df shop.double_it text
\df add_one -
\df add_one bigint -
\do shop.*
\do+ shop.<<< int text
\dx+ plpgsql
\dC shop.*
\dLS
\dA+ btree
\dRp+ items_pub
\d shop.items
\dconfig work_mem
\dd shop.*
