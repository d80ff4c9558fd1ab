#!/usr/bin/env bash
# Builds the benchmark programs, starts a private cluster and pggate, runs every
# benchmark and prints its table, then stops the cluster.
#
#   bench/run.sh [--quick] [--build DIR]
#
# --quick uses smaller sizes and fewer runs (well under a minute of measuring).
# --build chooses the build folder (default build/, reused when present).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

quick=()
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick) ;;
    --build) build=$2; shift ;;
    *) echo "usage: $0 [--quick] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done

echo "== building in $build =="
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target bench_all >/dev/null
cmake --build "$build" -j"$(nproc)" --target pgshell >/dev/null
if grep -q '^PG_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "warning: $build is a sanitizer build; its figures are not representative" >&2
fi
build=$(cd "$build" && pwd)
bin=$build/bench

state=$(mktemp -d "${TMPDIR:-/tmp}/pgbench.XXXXXX")
export PGDEV_DIR=$state/devdb
export PGGATE_BIN=$build/gateway/pggate
# The host programs load the plugin of this build.
export PGPLUGIN_PATH=$build/lib/pgplugin/libpgplugin.so
stop() {
  bash scripts/devdb.sh stop >/dev/null 2>&1 || true
  PGDEV_DIR=$state/tlsdb bash scripts/devdb.sh stop >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap stop EXIT

echo "== starting a private cluster and pggate =="
bash scripts/devdb.sh start >"$state/env" 2>"$state/devdb.log" || { cat "$state/devdb.log" >&2; exit 1; }
# shellcheck disable=SC1091
. "$state/env"
# A second cluster that takes TCP logins over TLS only, with a private CA, for tls_bench.
bash tests/integration/tls/make_certs.sh "$state/certs"
PGDEV_DIR=$state/tlsdb PGDEV_TLS_DIR=$state/certs bash scripts/devdb.sh start >"$state/tlsenv" \
  2>"$state/tlsdb.log" || { cat "$state/tlsdb.log" >&2; exit 1; }
PGTLS_PORT=$(sed -n 's/^export PGDEV_PORT=//p' "$state/tlsenv")
PGTLS_PWUSER=$(sed -n 's/^export PGDEV_PWUSER=//p' "$state/tlsenv")
PGTLS_PWPASSWORD=$(sed -n 's/^export PGDEV_PWPASSWORD=//p' "$state/tlsenv")
export PGTLS_PORT PGTLS_PWUSER PGTLS_PWPASSWORD PGTLS_ROOTCERT=$state/certs/ca.crt

echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');" \
  "$(uname -sr); build type $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" | grep . || echo 'RelWithDebInfo (the default)')"

"$bin/fetch_bench" "${quick[@]}"
"$bin/stream_bench" "${quick[@]}"
"$bin/read_bench" "${quick[@]}"
"$bin/pingpong_bench" "${quick[@]}"
"$bin/roundtrip_bench" "${quick[@]}"
"$bin/insert_bench" "${quick[@]}"
"$bin/param_bench" "${quick[@]}"
"$bin/throughput_bench" "${quick[@]}"
"$bin/tls_bench" "${quick[@]}"
SCALE_WORKER_BIN=$build/tests/integration/scale/scale_worker "$bin/scale_bench" "${quick[@]}"
"$bin/text_bench" "${quick[@]}"
bash bench/shell_bench.sh "$build/shell/pgshell" "${quick[@]}"
bash bench/gate_bench.sh "$build/shell/pgshell" "${quick[@]}"
bash bench/copy_bench.sh "$build/shell/pgshell" "${quick[@]}"
bash bench/fetch_count_bench.sh "$build/shell/pgshell" "${quick[@]}"
echo
echo "### Escaping for quoted SQL literals, beside libpq's PQescapeString (best of 5)"
echo
"$bin/escape_bench"
