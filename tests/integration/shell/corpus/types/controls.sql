select E'bell\x07' as b, E'esc\x1b[1m' as e, E'back\\slash' as s;
\x on
select E'a\tb' as tabbed, E'c\rd' as cr;
