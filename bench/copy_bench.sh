#!/usr/bin/env bash
# COPY through pgshell beside psql in one run: a COPY FROM stdin of N rows
# in a -f file, and a \copy of N rows to a file; wall time and peak memory
# (maximum resident set), best of RUNS, taken in turn. pgshell runs straight
# at the server and through devdb's pggate (psql always straight at it);
# through pggate the gateway's own resident set is sampled during the runs.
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
gated=("$pgshell" -X --host "$PGGATE_HOST" --port "$PGGATE_PORT"
       --dbname "$PGDEV_DATABASE" --user "$PGDEV_SUPERUSER")
gate_pid=$(cat "$PGDEV_DIR/pggate.pid" 2>/dev/null || true)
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
# pggate's largest resident set (kB) while `measure` runs, sampled every 20 ms.
gate_rss() { awk '/^VmRSS/ {print $2}' "/proc/$gate_pid/status" 2>/dev/null || echo 0; }
sample_gate() {
  local top=0 now
  while :; do
    now=$(gate_rss)
    [ "$now" -gt "$top" ] && top=$now && echo "$top" >"$work/gate_peak"
    sleep 0.02
  done
}
measure_gated() {
  [ -n "$gate_pid" ] || { echo "copy_bench: no pggate pid in \$PGDEV_DIR" >&2; exit 1; }
  gate_rss >"$work/gate_peak"
  local before_kb
  before_kb=$(cat "$work/gate_peak")
  sample_gate &
  local sampler=$!
  measure "$@"
  kill "$sampler" 2>/dev/null
  wait "$sampler" 2>/dev/null || true
  echo "pggate resident set: $((before_kb / 1024)) MB before, $(( $(cat "$work/gate_peak") / 1024 )) MB at most during the runs" >&2
}
row() {
  awk -v w="$1" -v n="$2" -v skb="$3" -v ss="$4" -v pkb="$5" -v ps="$6" 'BEGIN {
    printf "| %s | %d | %.2f s | %.2f s | %.2f | %.1f MB | %.1f MB |\n",
      w, n, ss, ps, (ps > 0 ? ss / ps : 0), skb / 1024, pkb / 1024 }'
}

echo
echo "### COPY through pgshell beside psql (best of $runs)"
echo
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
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
read -r gkb gs < <(measure_gated "${gated[@]}" -f "$work/in.sql" 2>>"$work/gate_notes")
row "COPY FROM stdin (-f), pgshell through pggate" "$in_rows" "$gkb" "$gs" "$pkb" "$ps"

make_rows_table "$psql" "$table" "$out_rows"
before=":"
read -r skb ss < <(measure "${shell[@]}" -c "\\copy $table to '$work/ours.txt'")
read -r pkb ps < <(measure "${lib[@]}" -c "\\copy $table to '$work/theirs.txt'")
row "\\copy ... to a file" "$out_rows" "$skb" "$ss" "$pkb" "$ps"
cmp -s "$work/ours.txt" "$work/theirs.txt" || echo "copy_bench: the two files differ" >&2
read -r gkb gs < <(measure_gated "${gated[@]}" -c "\\copy $table to '$work/gated.txt'" 2>>"$work/gate_notes")
row "\\copy ... to a file, pgshell through pggate" "$out_rows" "$gkb" "$gs" "$pkb" "$ps"
cmp -s "$work/gated.txt" "$work/theirs.txt" || echo "copy_bench: the file through pggate differs" >&2
"${lib[@]}" -c "drop table $table" >/dev/null
echo
cat "$work/gate_notes"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Targets: wall <= 1.1 x psql's for both, straight at the server."
