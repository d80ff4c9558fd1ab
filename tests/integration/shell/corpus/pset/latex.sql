-- The latex form of every kind of result.
\pset format latex
\i pset/markup_body.inc
