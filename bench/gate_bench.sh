#!/usr/bin/env bash
# pggate's own cost of a long answer: the CPU time the running pggate spends
# (user and system, from /proc/PID/stat) while pgshell --csv reads one SELECT
# of N rows x 4 columns through it to /dev/null, per row and in all, beside the
# wall time of that read and of psql --csv straight to the server; best of
# RUNS, the two taken in turn.
#
#   bench/gate_bench.sh PGSHELL [--quick]
#
# Needs the environment of scripts/devdb.sh start (PGGATE_*, PGDEV_*).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/rows_table.sh"
pgshell=$1
shift
rows=3000000
runs=5
if [ "${1:-}" = "--quick" ]; then
  rows=300000
  runs=2
fi
psql=$(command -v psql) || { echo "gate_bench: psql is not installed" >&2; exit 1; }
gate_pid=$(cat "$PGDEV_DIR/pggate.pid")
[ "$gate_pid" -gt 0 ] 2>/dev/null && [ -r "/proc/$gate_pid/stat" ] || {
  echo "gate_bench: no running pggate (pid '$gate_pid')" >&2; exit 1; }
tick_ms=$(awk -v hz="$(getconf CLK_TCK)" 'BEGIN { print 1000 / hz }')
table=gate_bench_rows
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

# Fields 14 and 15 of /proc/PID/stat (after the parenthesised name, which may hold blanks).
gate_ticks() { sed 's/^.*) //' "/proc/$gate_pid/stat" | awk '{ print $12 + $13 }'; }
# Wall seconds of one run of a command, its output dropped.
wall() {
  /usr/bin/time -o "$timing" -f '%e' "$@" >/dev/null 2>/dev/null
  tail -1 "$timing"
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

make_rows_table "$psql" "$table" "$rows"
query=$(rows_query "$table")
shell=("$pgshell" --host "$PGGATE_HOST" --port "$PGGATE_PORT" --dbname "$PGDEV_DATABASE"
       --user "$PGDEV_SUPERUSER" --csv -c "$query")
best_cpu='' best_shell='' best_psql=''
for _ in $(seq "$runs"); do
  before=$(gate_ticks)
  s=$(wall "${shell[@]}")
  after=$(gate_ticks)
  best_cpu=$(smaller "$(awk -v t=$((after - before)) -v ms="$tick_ms" 'BEGIN { print t * ms }')" "$best_cpu")
  best_shell=$(smaller "$s" "$best_shell")
  best_psql=$(smaller "$(wall "$psql" -X "$PGDEV_UPSTREAM" --csv -c "$query")" "$best_psql")
done
"$psql" -X -q "$PGDEV_UPSTREAM" -c "drop table $table" >/dev/null

echo
echo "### pggate's cost of one SELECT of $rows rows x 4 columns read by pgshell --csv (best of $runs)"
echo
echo "| rows | pggate CPU | per row | pgshell --csv wall (through pggate) | psql --csv wall (direct) | ratio |"
echo "|---:|---:|---:|---:|---:|---:|"
awk -v n="$rows" -v cpu="$best_cpu" -v ss="$best_shell" -v ps="$best_psql" 'BEGIN {
  printf "| %d | %.0f ms | %.0f ns | %.2f s | %.2f s | %.2f |\n",
    n, cpu, cpu * 1e6 / n, ss, ps, (ps > 0 ? ss / ps : 0) }'
echo
echo "pggate CPU is user + system time of the gateway process during the read (clock ticks of $tick_ms ms)."
