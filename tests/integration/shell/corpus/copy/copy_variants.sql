create table cv (a int, b text, c date);
copy cv from stdin with (format csv, header true);
a,b,c
1,"x, y",2024-01-01
2,,
\.
copy cv to stdout with (format csv, header true, force_quote (b));
copy cv (a, c) to stdout;
\copy cv to stdout with (format text, null 'NULL')
\copy (select * from cv where a = 1) to stdout with csv
copy cv from stdin;
3	three	bad-date
\.
select count(*) from cv;
