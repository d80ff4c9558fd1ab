#!/usr/bin/env bash
# Installs every system package the build, the tests and the demo need.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpq-dev postgresql-15 postgresql-client-15
  pgbouncer locales
  libcrypt-dev libssl-dev
  clang libclang-rt-14-dev clang-format
  libreadline-dev
  tmux procps iproute2 nftables curl
  valgrind python3
  patroni etcd-server python3-etcd haproxy
  lintian dpkg-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
)
# Wine runs the Windows builds' tests: wine32 the 32-bit one (it needs the
# i386 architecture), wine64 the 64-bit one. They are installed with their
# recommended packages, the way they are known to work.
wine_packages=(wine wine32 wine64)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=() missing_wine=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${wine_packages[@]}"; do installed "$p" || missing_wine+=("$p"); done
# Server binaries of the other PostgreSQL releases the version matrix runs.
matrix_servers() { bash "$(dirname "${BASH_SOURCE[0]}")/pgmatrix.sh"; }
# The tests start pgbouncer and haproxy with configurations of their own; the
# packages' system services must neither run nor start at boot.
# Nothing is done (and no sudo asked for) when it is already so.
quiet_service() {
  local name=$1 pidfile=$2
  installed "$name" || return 0
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    if systemctl is-enabled --quiet "$name" 2>/dev/null || systemctl is-active --quiet "$name"; then
      $SUDO systemctl disable --now "$name" >/dev/null 2>&1 || true
    fi
  else
    if compgen -G "/etc/rc[2-5].d/S*$name" >/dev/null; then
      $SUDO update-rc.d "$name" disable >/dev/null 2>&1 || true
    fi
    if [ -f "$pidfile" ]; then
      $SUDO service "$name" stop >/dev/null 2>&1 || true
    fi
  fi
}
quiet_services() {
  quiet_service pgbouncer /run/postgresql/pgbouncer.pid
  quiet_service haproxy /run/haproxy.pid
}
# A server whose messages are German (lc_messages) needs the locale made.
german_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  installed locales || return 0
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -eq 0 ] && [ ${#missing_wine[@]} -eq 0 ]; then
  quiet_services
  german_locale
  matrix_servers
  exit 0
fi

echo "setup: installing ${missing[*]} ${missing_wine[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing_wine[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_wine[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq "${missing_wine[@]}" >/dev/null
fi
quiet_services
german_locale
matrix_servers
