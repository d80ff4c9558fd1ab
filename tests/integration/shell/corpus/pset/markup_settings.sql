-- The settings of the document forms: \H, \T and tableattr, the formats'
-- names in short and in either case, aliases, and extra arguments.
\H
select id from shop.items where id = 1;
\H
\pset format csv
\H
\T 'cellpadding=2'
\pset
select id from shop.items where id = 1;
\T
\pset T 'border-style'
\pset tableattr ''
\pset tableattr
\pset format l
\pset format latex-
\pset format t
\pset format as
\pset format HTML
\pset format a
\pset C 'a title'
\pset t
\pset t
\T x y
\pset format html extra
\H more
\a
\a
\pset border -1
select 1 as one;
\pset border 1
\pset
