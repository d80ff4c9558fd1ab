\pset format aligned
\pset border 1
\pset null ''
\pset tuples_only off
\pset pager off
\pset expanded off
\pset title x
\pset title
\pset footer on
\pset fieldsep '|'
\pset recordsep '\n'
\pset format nonsense
\pset bogus_option 1
\pset border 7
\pset pager_min_lines 10
\pset pager_min_lines 1
\pset pager_min_lines
\pset pager_min_lines many
\pset pager_min_lines -5
\pset
\pset pager maybe
\pset pager ALWAYS
\pset
\pset pager
\pset pager
\pset expanded maybe
\pset expanded Auto
