#!/usr/bin/env bash
# FETCH_COUNT through pgshell beside psql in one run: a --csv export of N rows
# x 4 columns with FETCH_COUNT=10000, straight at the server and through
# pggate; wall time and peak memory (maximum resident set), best of RUNS,
# taken in turn, with the load average beside them.
#
#   bench/fetch_count_bench.sh PGSHELL [--quick]
#
# Needs the environment of scripts/devdb.sh start (PGDEV_*).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/rows_table.sh"
pgshell=$1
shift
rows=5000000
runs=3
if [ "${1:-}" = "--quick" ]; then
  rows=500000
  runs=2
fi
psql=$(command -v psql) || { echo "fetch_count_bench: psql is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table=fetch_count_bench_rows
query=$(rows_query "$table")
direct=(env PGPLUGIN_PROTOCOL=3 "$pgshell" -X --host "$PGDEV_HOST" --port "$PGDEV_PORT"
        --dbname "$PGDEV_DATABASE" --user "$PGDEV_SUPERUSER")
gated=("$pgshell" -X --host "$PGGATE_HOST" --port "$PGGATE_PORT" --dbname "$PGDEV_DATABASE"
       --user "$PGDEV_SUPERUSER")
lib=("$psql" -X "$PGDEV_UPSTREAM")
export_args=(--csv -v FETCH_COUNT=10000 -c "$query")

# Prints "KB SECONDS" of the best run, its output in $work/$1.csv.
measure() {
  local name=$1 best_kb='' best_s='' out kb s
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f '%M %e' "$@" >"$work/$name.csv" 2>"$work/$name.err"
    out=$(tail -1 "$work/time")
    kb=${out% *}
    s=${out#* }
    if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
  done
  echo "$best_kb $best_s"
}
row() {
  awk -v w="$1" -v skb="$2" -v ss="$3" -v pkb="$4" -v ps="$5" 'BEGIN {
    printf "| %s | %.2f s | %.2f s | %.2f | %.1f MB | %.1f MB |\n",
      w, ss, ps, (ps > 0 ? ss / ps : 0), skb / 1024, pkb / 1024 }'
}

make_rows_table "$psql" "$table" "$rows"
read -r pkb ps < <(measure psql "${lib[@]}" "${export_args[@]}")
read -r dkb ds < <(measure direct "${direct[@]}" "${export_args[@]}")
read -r gkb gs < <(measure gated "${gated[@]}" "${export_args[@]}")
echo
echo "### A --csv export of $rows rows x 4 with FETCH_COUNT=10000, pgshell beside psql" \
  "(best of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo
echo "| pgshell | pgshell wall | psql wall | ratio | pgshell peak | psql peak |"
echo "|---|---:|---:|---:|---:|---:|"
row "straight at the server" "$dkb" "$ds" "$pkb" "$ps"
row "through pggate" "$gkb" "$gs" "$pkb" "$ps"
for name in direct gated; do
  cmp -s "$work/$name.csv" "$work/psql.csv" || echo "fetch_count_bench: $name's CSV differs from psql's" >&2
done
"${lib[@]}" -q -c "drop table $table" >/dev/null
echo
echo "Targets: peak <= 64 MB and wall <= 1.1 x psql's with the same setting."
