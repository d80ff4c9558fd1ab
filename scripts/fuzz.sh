#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets of fuzz/ with clang in their
# own build folder, and runs every target at once: first over its whole
# corpus (the seeds and regression inputs in fuzz/corpus/<target>, and what
# earlier runs kept), each input once however long that takes, then fuzzing
# for FUZZ_SECONDS seconds (default 45). Exits non-zero when a target crashed,
# hung or broke one of its checks in either step.
#
#   FUZZ_SECONDS=N      fuzzing time per target, after the replay
#   FUZZ_BUILD_DIR=DIR  build folder (default build-fuzz)
#   JOBS=N              build jobs (default: every processor)
#   scripts/fuzz.sh [TARGET...]   only the named targets
#
# Inputs a run found that reach new code are kept in DIR/corpus/<target> and
# used again by the next run; a crashing input lands in DIR/artifacts/<target>/
# and its log in DIR/fuzz-logs/<target>.log. Replay one with
#   DIR/fuzz/<target> DIR/artifacts/<target>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-45}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
all=(startup_fuzz query_fuzz protocol3_fuzz tls_start_fuzz frontend_fuzz copy_lines_fuzz datasource_fuzz
     convert_text_fuzz japanese_fuzz literal_rewrite_fuzz parameter_binding_fuzz)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi

command -v clang++ >/dev/null || { echo "fuzz: clang++ not found (scripts/setup.sh installs it)" >&2; exit 1; }
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DPG_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target fuzz_targets -j"${JOBS:-$(nproc)}" >/dev/null

mkdir -p "$dir/fuzz-logs"
declare -A pids
for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "fuzz: no seed corpus fuzz/corpus/$t" >&2; exit 1; }
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
  # -timeout: one input running 10 s counts as a hang; -rss_limit_mb bounds memory.
  # The replay (-runs=0) runs every input of both folders and stops, with no
  # time limit, so a bounded run can never end before the regression inputs ran.
  (
    "$dir/fuzz/$t" -runs=0 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/$t/" \
      "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/fuzz-logs/$t.replay.log" 2>&1 || {
      echo "fuzz: $t failed while replaying its corpus" >"$dir/fuzz-logs/$t.log"
      cat "$dir/fuzz-logs/$t.replay.log" >>"$dir/fuzz-logs/$t.log"
      exit 1
    }
    "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "fuzz/corpus/$t" \
      >"$dir/fuzz-logs/$t.log" 2>&1
  ) &
  pids[$t]=$!
done

failed=0
summary="$dir/fuzz-summary.txt"
: >"$summary"
for t in "${targets[@]}"; do
  rc=0
  wait "${pids[$t]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz-logs/$t.log" | tail -n1)
  replayed=$(sed -n 's/^INFO: seed corpus: files: \([0-9]*\).*/\1/p' "$dir/fuzz-logs/$t.replay.log" | tail -n1)
  if [ "$rc" -eq 0 ]; then
    printf '%-20s %12s executions, %s corpus inputs replayed first, 0 crashes\n' "$t" "${runs:-?}" \
      "${replayed:-?}" | tee -a "$summary"
  else
    failed=1
    printf '%-20s FAILED (exit %d) after %s executions; see %s\n' "$t" "$rc" "${runs:-?}" \
      "$dir/fuzz-logs/$t.log" | tee -a "$summary"
    grep -E 'ERROR:|fuzz check failed|SUMMARY:|Test unit written' "$dir/fuzz-logs/$t.log" | head -n 8 >&2 || true
  fi
done
exit $failed
