\pset numericlocale off
select 1234567.89 as n, 1000000 as i;
\pset numericlocale
\pset numericlocale off
