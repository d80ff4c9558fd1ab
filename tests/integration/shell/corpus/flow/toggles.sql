-- \t, \x and \timing take psql's boolean words; each says its state only
-- when it toggles (\t) or always (\x, \timing), as psql's.
\t off
\t on
\t
\t yes
\t 0
\x on
\x off
\x 1
\x no
\x auto
\x
\x
\x auto
\x on
select 1 as one, 'x' as two;
\x false
\timing true
\timing false
\pset tuples_only
\pset tuples_only
select 2 as two;
