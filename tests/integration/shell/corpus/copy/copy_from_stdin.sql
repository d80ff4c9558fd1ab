create table c (a int, b text);
copy c from stdin;
1	one
2	two
\N	three
\.
copy c from stdin (format csv);
4,"four, with comma"
5,
\.
select * from c order by a nulls last;
copy c from stdin;
x	bad
\.
