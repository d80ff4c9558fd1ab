#!/usr/bin/env bash
# COPY through pgshell beside psql in one run, both straight at the server:
# a COPY FROM stdin of N rows in a -f file, and a \copy of N rows to a file;
# wall time and peak memory (maximum resident set), best of RUNS, taken in turn.
#
#   bench/copy_bench.sh PGSHELL [--quick]
#
# Needs the environment of scripts/devdb.sh start (PGDEV_*).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/rows_table.sh"
pgshell=$1
shift
in_rows=1000000
out_rows=5000000
runs=3
if [ "${1:-}" = "--quick" ]; then
  in_rows=200000
  out_rows=500000
  runs=2
fi
psql=$(command -v psql) || { echo "copy_bench: psql is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table=copy_bench_rows
shell=(env PGPLUGIN_PROTOCOL=3 "$pgshell" -X --host "$PGDEV_HOST" --port "$PGDEV_PORT"
       --dbname "$PGDEV_DATABASE" --user "$PGDEV_SUPERUSER")
lib=("$psql" -X -q "$PGDEV_UPSTREAM")

# Prints "KB SECONDS" of the best run; `before` runs ahead of each try, untimed.
measure() {
  local best_kb='' best_s='' out kb s
  for _ in $(seq "$runs"); do
    eval "$before"
    /usr/bin/time -o "$work/time" -f '%M %e' "$@" >/dev/null 2>/dev/null
    out=$(tail -1 "$work/time")
    kb=${out% *}
    s=${out#* }
    if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
  done
  echo "$best_kb $best_s"
}
row() {
  awk -v w="$1" -v n="$2" -v skb="$3" -v ss="$4" -v pkb="$5" -v ps="$6" 'BEGIN {
    printf "| %s | %d | %.2f s | %.2f s | %.2f | %.1f MB | %.1f MB |\n",
      w, n, ss, ps, (ps > 0 ? ss / ps : 0), skb / 1024, pkb / 1024 }'
}

echo
echo "### COPY through pgshell beside psql, both straight at the server (best of $runs)"
echo
echo "| what | rows | pgshell wall | psql wall | ratio | pgshell peak | psql peak |"
echo "|---|---:|---:|---:|---:|---:|---:|"
make_rows_table "$psql" "$table" "$in_rows"
{
  echo "copy $table from stdin;"
  "${lib[@]}" -c "copy $table to stdout"
  echo '\.'
} >"$work/in.sql"
before="${lib[*]@Q} -c 'truncate $table' >/dev/null"
read -r skb ss < <(measure "${shell[@]}" -f "$work/in.sql")
read -r pkb ps < <(measure "${lib[@]}" -f "$work/in.sql")
row "COPY FROM stdin (-f)" "$in_rows" "$skb" "$ss" "$pkb" "$ps"

make_rows_table "$psql" "$table" "$out_rows"
before=":"
read -r skb ss < <(measure "${shell[@]}" -c "\\copy $table to '$work/ours.txt'")
read -r pkb ps < <(measure "${lib[@]}" -c "\\copy $table to '$work/theirs.txt'")
row "\\copy ... to a file" "$out_rows" "$skb" "$ss" "$pkb" "$ps"
cmp -s "$work/ours.txt" "$work/theirs.txt" || echo "copy_bench: the two files differ" >&2
"${lib[@]}" -c "drop table $table" >/dev/null
echo
echo "Targets: wall <= 1.1 x psql's for both."
