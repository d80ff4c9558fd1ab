-- Backquotes in meta-command words run a shell command and stand for its
-- output, as psql's do: part of the word, one line end removed, variables
-- filled in inside (:'v' quoted for the shell), nothing run inside quotes
-- or a branch not taken; an unterminated quote stops the words there.
\set x `echo hi`
\echo [:x]
\echo `echo a   b` next pre`echo mid`post
\echo '`echo no`' "`echo dq`"
\set v 'a b'
\set q 'it''s'
\echo `echo :v` `echo :'v'` `echo :'q'` `echo :nosuch`
\echo [`printf 'two\n\n'`] [``] `exit 3`
\set y '`echo z`'
\echo :y
\if `echo true`
\echo taken
\endif
\if false
\echo `echo never run >&2`
\endif
select `echo 1` as sql_text_is_not_run;
\echo `echo unterminated
\set z 'abc
\echo [:z]
