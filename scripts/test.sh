#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DPG_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300
}

echo "== build and test =="
run_suite build
echo "== install into an empty prefix; examples and the C++ API guide's program against it =="
INSTALL_TEST_BUILD_DIR=build bash scripts/install-test.sh
echo "== Debian packages: lintian, apt-get install (simulated), pgshell from their files =="
bash scripts/debian-test.sh
echo "== build and test with sanitizers =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DPG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

if [ -x scripts/valgrind.sh ]; then
  echo "== unit and host suites under valgrind memcheck =="
  VALGRIND_BUILD_DIR=build bash scripts/valgrind.sh
fi
if [ -x scripts/fuzz.sh ] && command -v clang++ >/dev/null; then
  echo "== bounded fuzzing =="
  bash scripts/fuzz.sh
fi
if [ -x scripts/wine-test.sh ]; then
  echo "== Windows build under Wine =="
  bash scripts/wine-test.sh
fi
