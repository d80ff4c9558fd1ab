#!/usr/bin/env bash
# The project as a user gets it: installs a build into an empty temporary
# prefix, builds examples/ against it as a separate CMake project, compiles
# the C++ API guide's program as it stands with pkg-config, and runs them against a
# private test server (scripts/devdb.sh) with the plugin found from the
# installed library alone. Removes everything it made.
#   INSTALL_TEST_BUILD_DIR   the configured build to install (default build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${INSTALL_TEST_BUILD_DIR:-build}
work=$(mktemp -d /tmp/pg-install-test.XXXXXX)
chmod 755 "$work"   # the server runs as the postgres user and needs to reach its folder
prefix=$work/prefix
say() { echo "install-test: $*"; }
fail() { echo "install-test: FAILED: $*" >&2; exit 1; }
cleanup() {
  PGDEV_DIR=$work/devdb bash scripts/devdb.sh stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build"
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target pgplugin pghost pghost_shared pggate pgshell >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/pgshell bin/pggate include/pghost/pghost.h lib/libpghost.a \
         lib/cmake/pghost/pghostConfig.cmake lib/pkgconfig/pghost.pc \
         share/man/man1/pgshell.1.gz share/man/man1/pggate.1.gz; do
  [ -e "$prefix/$f" ] || fail "the install has no $f"
done
ls "$prefix"/lib/pgplugin/libpgplugin.so "$prefix"/lib/libpghost.so >/dev/null
# Only the API's header is published.
[ "$(find "$prefix/include" -type f | wc -l)" = 1 ] || fail "headers besides pghost.h: $(find "$prefix/include" -type f)"
say "installed into an empty prefix"

cmake -S examples -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples" -j"${JOBS:-$(nproc)}" >/dev/null
say "examples/ built with find_package(pghost CONFIG)"

# The C++ API guide's program, cut from docs/cpp-api.md as it stands, built with pkg-config.
awk '/^<!-- the guide'"'"'s program: examples\/guide_example.cpp -->$/ {on=1; next}
     on && /^```cpp$/ {body=1; next}
     body && /^```$/ {exit}
     body {print}' docs/cpp-api.md >"$work/guide.cpp"
cmp -s "$work/guide.cpp" examples/guide_example.cpp || fail "the guide's program differs from examples/guide_example.cpp"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/guide" "$work/guide.cpp" $(pkg-config --cflags --libs pghost) \
    -Wl,-rpath,"$prefix/lib"
say "the guide's program built with pkg-config --cflags --libs pghost"

PGDEV_DIR=$work/devdb PGGATE_BIN=$prefix/bin/pggate bash scripts/devdb.sh start >"$work/env.sh"
# shellcheck disable=SC1091
. "$work/env.sh"
unset PGPLUGIN_PATH

out=$("$work/guide") || fail "the guide's program failed"
[ "$out" = $'1 Ada\n2 Alan O\'Brien' ] || fail "the guide's program printed: $out"
out=$("$work/examples/guide_example") || fail "guide_example failed"
[ "$out" = $'1 Ada\n2 Alan O\'Brien' ] || fail "guide_example printed: $out"
# A program with the static runtime in it, outside the prefix's bin, has no
# installed library to look beside: it names the plugin.
for program in people_example people_example_static; do
  plugin=()
  [ "$program" = people_example ] || plugin=(env PGPLUGIN_PATH="$prefix/lib/pgplugin/libpgplugin.so")
  out=$("${plugin[@]}" "$work/examples/$program") || fail "$program failed: $out"
  for line in "rows matching the injection string: 0" \
              "9007199254740993 | Ada Lovelace | 1815-12-10 | 2024-05-01 10:30:00 | active" \
              "after the edit: Alan Turing" "refused as expected (code 1004, connection usable)" \
              "caught: code 1004"; do
    grep -qxF "$line" <<<"$out" || fail "$program did not print \"$line\"; it printed:"$'\n'"$out"
  done
done
out=$("$work/examples/retry_example") || fail "retry_example failed: $out"
for line in "attempt 1: 40001 could not serialize access due to concurrent update, retrying" \
            "attempt 2: rows updated by the last statement: 1" "committed: COMMIT" "balances: 91 10"; do
  grep -qxF "$line" <<<"$out" || fail "retry_example did not print \"$line\"; it printed:"$'\n'"$out"
done
say "the examples ran against the test server, the plugin found beside the installed runtime"
out=$("$prefix/bin/pgshell" --dbname "$PGDEV_DATABASE" --user "$PGDEV_SUPERUSER" --json -c "select 1 as one") || fail "the installed pgshell failed: $out"
grep -q '"rows":\[\[1\]\]' <<<"$out" || fail "the installed pgshell printed: $out"
say "the installed pgshell ran a query"
