\set flag true
\if :flag
  \echo flag is on
\else
  \echo flag is off
\endif
\if false
  select 'skipped' as s;
\elif 1
  \echo elif taken
\else
  \echo not this
\endif
\if off
  \if true
    \echo nested skipped
  \endif
\endif
select 'after' as done;
