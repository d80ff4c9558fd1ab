-- psql's own variables listed with the script's, in the order of their
-- names; each setting takes only its own values and \unset leaves its
-- fallback. (PORT goes first: through pggate the two programs reach the
-- server by different ports.)
\unset PORT
\set mine 'it''s mine'
\set
select 1/0;
select 5 as five;
\set ON_ERROR_STOP
\set ECHO_HIDDEN 1
\set FETCH_COUNT ''
\set VERBOSITY TERSE
\set SHOW_CONTEXT sometimes
\set HIDE_TABLEAM perhaps
\set IGNOREEOF many
\set -x 1
\set 1x one
\unset AUTOCOMMIT
\unset DBNAME
\unset nosuch extra words
\set
\set VERBOSITY default
\set AUTOCOMMIT on
\if :SERVER_VERSION_NUM
\endif
\echo :{?DBNAME} :{?HOST} :'DBNAME'
