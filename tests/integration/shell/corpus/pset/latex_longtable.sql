-- The latex-longtable form of every kind of result.
\pset format latex-longtable
\i pset/markup_body.inc
-- The table attributes give the widths of the left-aligned columns.
\pset tableattr '0.3 0.2'
select id, name, added, name as again from shop.items order by id;
\pset tableattr '0.25'
select id, name, added from shop.items order by id;
