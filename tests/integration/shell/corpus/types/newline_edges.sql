select E'a\n' as trailing, E'\nb' as leading, E'\n' as only, 'x' as last;
\x on
select E'a\n' as trailing, E'\n' as only;
\x off
\a
select E'a\n' as trailing, 1 as n;
