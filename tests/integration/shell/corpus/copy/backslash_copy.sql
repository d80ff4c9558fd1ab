create table bc (a int, b text);
\copy bc from stdin
10	ten
20	twenty
\.
\copy bc to stdout
\copy (select a * 2 as d from bc order by a) to stdout csv header
\copy nosuch from stdin
