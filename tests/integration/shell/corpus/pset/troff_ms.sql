-- The troff-ms form of every kind of result.
\pset format troff-ms
\i pset/markup_body.inc
