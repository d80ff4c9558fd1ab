select interval '1 day 2 hours' as a, interval '-3 months' as b, interval '1 year 2 mons 3 days 04:05:06.7' as c;
select age(date '2024-03-01', date '2023-01-15') as age, interval '0' as zero;
set intervalstyle = 'iso_8601';
select interval '1 day 2 hours' as iso;
