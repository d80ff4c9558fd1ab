# Sourced by the shell benchmarks: the table of N rows x 4 columns they read.
#
#   make_rows_table PSQL TABLE N    (re)creates TABLE through $PGDEV_UPSTREAM
#   rows_query TABLE                prints the select of its four columns
make_rows_table() {
  "$1" -X -q "$PGDEV_UPSTREAM" -v ON_ERROR_STOP=1 >/dev/null 2>&1 <<SQL
drop table if exists $2;
create table $2 as
  select g as id, 'name ' || g as name, g * 0.5 as score, date '2000-01-01' + (g % 9000) as born
  from generate_series(1, $3) g;
SQL
}
rows_query() { echo "select id, name, score, born from $1"; }
