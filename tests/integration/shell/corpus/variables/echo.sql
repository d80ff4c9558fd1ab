\echo hello   world
\echo 'two  blanks' kept
\echo -n no line end
\echo
\echo 'it''s' "double"
\qecho to the query output
\warn careful
\echo :nosuch
