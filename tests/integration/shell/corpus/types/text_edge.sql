select '' as empty, ' leading' as lead, 'trailing ' as trail, 'a|b' as pipe;
select E'a\r\nb' as crlf;
select 'x' as "Mixed Case", 'y' as "with space", 'z' as "naïve";
select repeat('é', 5) as accents, 'ｆｕｌｌ' as fullwidth;
select string_agg(name, E'\n' order by id) as names from people;
