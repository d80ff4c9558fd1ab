select 'abc'::bytea as b, ''::bytea as empty, '\x00ff'::bytea as bin;
select decode('68656c6c6f', 'hex') as hello, length('\xdeadbeef'::bytea) as len;
