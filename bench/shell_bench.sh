#!/usr/bin/env bash
# pgshell beside psql on the same rows in one run: peak memory (maximum
# resident set) and wall time of one SELECT written to /dev/null, aligned and
# CSV, best of RUNS, the programs taken in turn. pgshell runs twice: through
# pggate, and on the plugin's direct protocol-3.0 path to the server itself
# (PGPLUGIN_PROTOCOL=3); psql goes straight to the server.
#
#   bench/shell_bench.sh PGSHELL [--quick]
#
# Needs the environment of scripts/devdb.sh start (PGGATE_*, PGDEV_*).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/rows_table.sh"
pgshell=$1
shift
rows=(300000 3000000)
runs=3
if [ "${1:-}" = "--quick" ]; then
  rows=(300000)
  runs=2
fi
psql=$(command -v psql) || { echo "shell_bench: psql is not installed" >&2; exit 1; }
table=shell_bench_rows
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

# Prints "KB SECONDS" of the best run (least memory; its time is the least too, taken apart).
measure() {
  local best_kb='' best_s='' out kb s
  # A short run is mostly noise of the machine: it gets more tries.
  local tries=$runs
  if [ "$n" -le 300000 ]; then tries=$((runs + 2)); fi
  for _ in $(seq "$tries"); do
    /usr/bin/time -o "$timing" -f '%M %e' "$@" >/dev/null 2>/dev/null
    out=$(tail -1 "$timing")
    kb=${out% *}
    s=${out#* }
    if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
  done
  echo "$best_kb $best_s"
}

echo
echo "### pgshell beside psql: one SELECT of N rows x 4 columns to /dev/null (best of $runs, of $((runs + 2)) up to 300k rows)"
echo
echo "| rows | form | pgshell path | pgshell peak | psql peak | ratio | pgshell wall | psql wall | ratio |"
echo "|---:|---|---|---:|---:|---:|---:|---:|---:|"
for n in "${rows[@]}"; do
  make_rows_table "$psql" "$table" "$n"
  query=$(rows_query "$table")
  shell=("$pgshell" --host "$PGGATE_HOST" --port "$PGGATE_PORT" --dbname "$PGDEV_DATABASE" --user "$PGDEV_SUPERUSER")
  direct=(env PGPLUGIN_PROTOCOL=3 "$pgshell" --host "$PGDEV_HOST" --port "$PGDEV_PORT"
          --dbname "$PGDEV_DATABASE" --user "$PGDEV_SUPERUSER")
  for form in aligned csv; do
    if [ "$form" = csv ]; then extra=(--csv); else extra=(); fi
    read -r skb ss < <(measure "${shell[@]}" "${extra[@]}" -c "$query")
    read -r dkb ds < <(measure "${direct[@]}" "${extra[@]}" -c "$query")
    read -r pkb ps < <(measure "$psql" -X "$PGDEV_UPSTREAM" "${extra[@]}" -c "$query")
    for path in pggate direct; do
      if [ "$path" = pggate ]; then kb=$skb; s=$ss; else kb=$dkb; s=$ds; fi
      awk -v n="$n" -v f="$form" -v p="$path" -v skb="$kb" -v pkb="$pkb" -v ss="$s" -v ps="$ps" 'BEGIN {
        printf "| %d | %s | %s | %.1f MB | %.1f MB | %.2f | %.2f s | %.2f s | %.2f |\n",
          n, f, p, skb / 1024, pkb / 1024, skb / pkb, ss, ps, (ps > 0 ? ss / ps : 0) }'
    done
  done
done
"$psql" -X -q "$PGDEV_UPSTREAM" -c "drop table $table" >/dev/null
echo
echo "Targets: peak <= 1.2 x psql's, aligned and CSV; wall <= 1.0 x psql --csv for --csv."
