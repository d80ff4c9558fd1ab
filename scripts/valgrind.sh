#!/usr/bin/env bash
# Runs the unit and host test programs under valgrind memcheck in a build of
# their own (no sanitizers) and fails on any memory error or definite leak.
#
#   VALGRIND_BUILD_DIR=DIR   build folder (default build-valgrind)
#   scripts/valgrind.sh [PROGRAM-NAME...]   only the named test programs
#
# Each program runs all of its tests in one valgrind process; the reports are
# in DIR/valgrind/<program>.log and one line per program is printed:
# its errors and the bytes definitely, indirectly and possibly lost.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${VALGRIND_BUILD_DIR:-build-valgrind}
if ! command -v valgrind >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y -qq --no-install-recommends valgrind >/dev/null
fi

cmake -S . -B "$dir" -DPG_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null

# The test programs ctest knows under tests/unit and tests/host.
mapfile -t programs < <(ctest --test-dir "$dir" --show-only=json-v1 | python3 -c '
import json, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if command and ("/tests/unit/" in command[0] or "/tests/host/" in command[0]) and command[0] not in seen:
        seen.append(command[0])
print("\n".join(seen))')
if [ $# -gt 0 ]; then
  wanted=" $* "
  selected=()
  for p in "${programs[@]}"; do
    case "$wanted" in *" $(basename "$p") "*) selected+=("$p") ;; esac
  done
  programs=("${selected[@]}")
fi
[ ${#programs[@]} -gt 0 ] || { echo "valgrind: no test programs found in $dir" >&2; exit 1; }

mkdir -p "$dir/valgrind"
run_one() {
  local program=$1 log filter=()
  log="$dir/valgrind/$(basename "$program").log"
  # The exhaustive comparisons of the direct code-page converters with iconv
  # take minutes under memcheck; the normal and sanitizer builds run them.
  case "$(basename "$program")" in
    platform_unit_tests) filter=(--gtest_filter='-FastCodePages.Every*:FastCodePages.Random*') ;;
  esac
  # Test programs find their fixtures relative to where ctest runs them.
  (cd "$(dirname "$program")" &&
    valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite --error-exitcode=99 --track-origins=yes \
      --suppressions="$OLDPWD/tests/unit/reliability/valgrind.supp" \
      --log-file="$OLDPWD/$log" "$program" "${filter[@]}" >"$OLDPWD/$log.out" 2>&1)
}
export -f run_one
export dir

status=0
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$1" || echo "$1" >>"$dir/valgrind/failed"' _ {} || true

total_errors=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  log="$dir/valgrind/$name.log"
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9,]*\) errors.*/\1/p' "$log" | tail -n1 | tr -d ,)
  definite=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -n1 | tr -d ,)
  indirect=$(sed -n 's/.*indirectly lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -n1 | tr -d ,)
  possible=$(sed -n 's/.*possibly lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -n1 | tr -d ,)
  tests=$(grep -c '^\[       OK \]' "$log.out" || true)
  failed=$(grep -c '^\[  FAILED  \].*ms)$' "$log.out" || true)
  printf '%-28s %4s tests passed, %s failed; %s errors; lost: %s definitely, %s indirectly, %s possibly (bytes)\n' \
    "$name" "$tests" "$failed" "${errors:-?}" "${definite:-0}" "${indirect:-0}" "${possible:-0}"
  if [ "${errors:-1}" != 0 ] || [ "${definite:-0}" != 0 ] || [ "$failed" != 0 ]; then
    status=1
  fi
  total_errors=$((total_errors + ${errors:-0}))
done
if [ -f "$dir/valgrind/failed" ]; then
  status=1
  rm -f "$dir/valgrind/failed"
fi
[ $status -eq 0 ] && echo "valgrind: no memory errors, no definite leaks" || echo "valgrind: FAILED (reports in $dir/valgrind/)" >&2
exit $status
