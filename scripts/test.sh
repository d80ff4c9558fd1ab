#!/usr/bin/env bash
# Installs what is missing, checks the code's layout, builds, and runs every
# test: once in a normal build, once with AddressSanitizer and UndefinedBehaviorSanitizer, then under
# valgrind, the bounded fuzzing and the Windows build under Wine. Every stage
# runs: a tool one of them needs that is missing fails the run at the start,
# naming it, rather than leaving its stage out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

missing=()
need() {  # need COMMAND STAGE
  command -v "$1" >/dev/null || missing+=("$1 (for $2)")
}
need clang-format "scripts/format.sh --check"
need valgrind "scripts/valgrind.sh"
need clang++ "scripts/fuzz.sh"
need wine "scripts/wine-test.sh"
need wineboot "scripts/wine-test.sh"
need i686-w64-mingw32-g++ "scripts/wine-test.sh"
if command -v clang++ >/dev/null; then
  # clang alone is not enough: libFuzzer's runtime comes in a package of its own.
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 ||
    missing+=("clang's libFuzzer runtime, -fsanitize=fuzzer (for scripts/fuzz.sh)")
  rm -rf "$probe"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "test: missing, so stages would not run:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "test: scripts/setup.sh installs them (libclang-rt-14-dev for the fuzzer runtime)" >&2
  exit 1
fi

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DPG_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300
}

echo "== the product code is formatted as .clang-format says =="
bash scripts/format.sh --check
echo "== build and test =="
run_suite build
echo "== install into an empty prefix; examples and the C++ API guide's program against it =="
INSTALL_TEST_BUILD_DIR=build bash scripts/install-test.sh
echo "== Debian packages: lintian, apt-get install (simulated), pgshell from their files =="
bash scripts/debian-test.sh
echo "== build and test with sanitizers =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DPG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

echo "== unit and host suites under valgrind memcheck =="
VALGRIND_BUILD_DIR=build bash scripts/valgrind.sh
echo "== bounded fuzzing =="
bash scripts/fuzz.sh
echo "== Windows build under Wine =="
bash scripts/wine-test.sh
echo "== every stage passed =="
