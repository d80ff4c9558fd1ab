#!/usr/bin/env bash
# Debian packages: configures a release build for /usr (build-deb), makes the
# four packages with CPack, checks them with lintian (no errors allowed),
# checks that apt-get would install them together on this system (a
# simulation: the system is left as it is), and runs pgshell and pggate from
# the packages' files unpacked into a temporary root: pgshell --version, and a
# query against a private server through the unpacked pggate and plugin.
#   DEB_BUILD_DIR   where to build (default build-deb); the .deb files stay there
set -euo pipefail
cd "$(dirname "$0")/.."

build=${DEB_BUILD_DIR:-build-deb}
say() { echo "debian-test: $*"; }
fail() { echo "debian-test: FAILED: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/pg-debian-test.XXXXXX)
chmod 755 "$work"
cleanup() {
  PGDEV_DIR=$work/devdb bash scripts/devdb.sh stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DPG_SYSTEMD_UNIT_DIR=/lib/systemd/system -DPG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort | tr '\n' ' ')
[ "$names" = "libpghost-dev pggate pgplugin pgshell " ] || fail "packages made: $names"
say "made ${debs[*]##*/}"

# lintian as root needs no privileges; E: lines fail the step, warnings are shown.
lintian --allow-root --no-tag-display-limit "${debs[@]}" >"$work/lintian.txt" 2>&1 || true
grep -E '^[EW]: ' "$work/lintian.txt" || true
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi
say "lintian: no errors"

paths=()
for d in "${debs[@]}"; do paths+=("$(realpath "$d")"); done
apt-get install --simulate -qq "${paths[@]}" >"$work/apt.txt" 2>&1 ||
  { cat "$work/apt.txt"; fail "apt-get would not install the packages"; }
say "apt-get install ./*.deb resolves (simulated)"

root=$work/root
for d in "${debs[@]}"; do dpkg-deb -x "$d" "$root"; done
version=$(env -u PGPLUGIN_PATH "$root/usr/bin/pgshell" --version) || fail "pgshell --version failed"
say "unpacked pgshell --version: $version"

PGDEV_DIR=$work/devdb PGGATE_BIN=$root/usr/bin/pggate bash scripts/devdb.sh start >"$work/env.sh"
# shellcheck disable=SC1091
. "$work/env.sh"
out=$(env -u PGPLUGIN_PATH "$root/usr/bin/pgshell" --dbname "$PGDEV_DATABASE" --user "$PGDEV_SUPERUSER" \
      --json -c "select 6 * 7 as answer") || fail "the unpacked pgshell failed: $out"
grep -q '"rows":\[\[42\]\]' <<<"$out" || fail "the unpacked pgshell printed: $out"
say "the unpacked pgshell ran a query through the unpacked pggate, with the unpacked plugin"
