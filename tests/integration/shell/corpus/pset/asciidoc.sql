-- The asciidoc form of every kind of result.
\pset format asciidoc
\i pset/markup_body.inc
