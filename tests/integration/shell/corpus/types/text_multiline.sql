-- text of several lines, tabs, wide characters and long values
select E'one\ntwo\nthree' as lines, 'short' as s;
select 'a' as x, E'first\nsecond' as y, 'z' as last;
select 'Grüße' as de, '日本語' as ja, 'x' as after;
select repeat('ab', 30) as long_value;
select E'tab\there' as tabbed;
select name, 'café' || id as label from shop.items order by id;
