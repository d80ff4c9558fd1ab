#!/usr/bin/env bash
# Private PostgreSQL 15 cluster with pggate in front, for manual use and the integration fixture.
#
#   scripts/devdb.sh start    initdb, start the server and pggate, print `export` lines
#   scripts/devdb.sh stop     stop both and remove every file of the cluster
#   scripts/devdb.sh status   tell whether both are running (exit 0 when they are)
#
# Environment: PGDEV_DIR (state folder; default ${TMPDIR:-/tmp}/pggate-devdb-UID),
# PGGATE_BIN (the pggate program; default build/gateway/pggate of this checkout),
# PG_BINDIR (server programs; default the newest /usr/lib/postgresql/*/bin),
# PGDEV_TLS_DIR (a folder with server.crt, server.key and ca.crt: the server
# then has ssl=on, takes TCP logins over TLS only, and logs in the role
# pgdev_cert by its client certificate, signed by ca.crt).
# PGDEV_SERVER_CONF (more postgresql.conf lines, e.g. lc_messages = 'de_DE.UTF-8').
# As root the server runs as the `postgres` system user, otherwise as the caller.
# Everything listens on 127.0.0.1 only; ports are chosen free at each start.
set -Eeuo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${PGDEV_DIR:-${TMPDIR:-/tmp}/pggate-devdb-$(id -u)}
superuser=postgres
database=pgdev
pwuser=pgdev_pw
md5user=pgdev_md5
certuser=pgdev_cert
tls_dir=${PGDEV_TLS_DIR:-}

say() { echo "devdb: $*" >&2; }
die() { say "$*"; exit 1; }
# A command that fails under set -e says where, so no start ends without a word.
trap 'say "failed (status $?) at line $LINENO: $BASH_COMMAND"' ERR

is_root() { [ "$(id -u)" -eq 0 ]; }

# Runs a command as the user that owns the server files.
as_server() {
  if is_root; then
    (cd / && runuser -u postgres -- "$@")
  else
    (cd / && "$@")
  fi
}

find_bindir() {
  if [ -n "${PG_BINDIR:-}" ]; then echo "$PG_BINDIR"; return; fi
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ]; then echo "$d"; return; fi
  done
  d=$(dirname "$(command -v initdb 2>/dev/null || echo /nonexistent/initdb)")
  [ -x "$d/initdb" ] || die "no PostgreSQL server programs found (install postgresql-15 or set PG_BINDIR)"
  echo "$d"
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

random_port() { echo $(( (RANDOM * 32768 + RANDOM) % 30000 + 20000 )); }

# Reads the state file written by start (RUNTIME, PG_PORT, BINDIR).
load_state() {
  RUNTIME='' PG_PORT='' BINDIR=''
  [ -f "$dir/state" ] || return 1
  # shellcheck disable=SC1091
  . "$dir/state"
}

gate_pid() {
  local pid
  pid=$(cat "$dir/pggate.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q pggate "/proc/$pid/cmdline" 2>/dev/null || return 1
  echo "$pid"
}

server_running() {
  [ -n "${RUNTIME:-}" ] && [ -d "$RUNTIME/data" ] &&
    as_server "$BINDIR/pg_ctl" -D "$RUNTIME/data" status >/dev/null 2>&1
}

cmd_stop() {
  if ! load_state; then
    say "not running (no state in $dir)"
    rm -rf "$dir"
    return 0
  fi
  local pid i
  if pid=$(gate_pid); then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  if server_running; then
    as_server "$BINDIR/pg_ctl" -D "$RUNTIME/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
      say "the server did not stop cleanly"
  fi
  # A sanitizer build of pggate reports its findings in its log at exit; they
  # must fail the run rather than vanish with the folder.
  local findings=0
  if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$dir/pggate.log" 2>/dev/null; then
    say "pggate reported sanitizer findings:"
    cat "$dir/pggate.log" >&2
    findings=1
  fi
  case "$RUNTIME" in
    */pgdev-run.*) rm -rf "$RUNTIME" ;;
  esac
  rm -rf "$dir"
  say "stopped"
  return $findings
}

cmd_status() {
  if ! load_state; then
    echo "devdb: not running"
    return 1
  fi
  local ok=0 pid
  if server_running; then
    echo "devdb: server running on 127.0.0.1:$PG_PORT (files in $RUNTIME)"
  else
    echo "devdb: server not running"
    ok=1
  fi
  if pid=$(gate_pid); then
    echo "devdb: pggate running (pid $pid), $(head -n1 "$dir/pggate.out" 2>/dev/null)"
  else
    echo "devdb: pggate not running"
    ok=1
  fi
  [ -f "$dir/env" ] && echo "devdb: environment in $dir/env"
  return $ok
}

cmd_start() {
  local gate=${PGGATE_BIN:-$repo/build/gateway/pggate}
  [ -x "$gate" ] || die "pggate not found at $gate (build it, or set PGGATE_BIN)"
  if is_root; then
    id postgres >/dev/null 2>&1 || die "running as root needs the postgres system user (install postgresql-15)"
  fi
  if [ -f "$dir/state" ]; then
    say "stopping the previous cluster in $dir"
    cmd_stop || true
  fi
  BINDIR=$(find_bindir)
  mkdir -p "$dir"
  chmod 700 "$dir"
  # Server files live in a folder the server user owns, outside paths it may not reach.
  local parent=/tmp
  is_root || parent=${TMPDIR:-/tmp}
  RUNTIME=$(mktemp -d "$parent/pgdev-run.XXXXXX")
  is_root && chown postgres: "$RUNTIME"
  chmod 700 "$RUNTIME"
  printf 'RUNTIME=%q\nBINDIR=%q\nPG_PORT=\n' "$RUNTIME" "$BINDIR" >"$dir/state"

  if ! as_server "$BINDIR/initdb" -D "$RUNTIME/data" -U "$superuser" -A trust -E UTF8 --locale=C \
      --no-sync >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    die "initdb failed"
  fi
  as_server mkdir -m 700 "$RUNTIME/socket"
  as_server tee -a "$RUNTIME/data/postgresql.conf" >/dev/null <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$RUNTIME/socket'
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
${PGDEV_SERVER_CONF:-}
EOF
  # The password role must use its password, over TCP and the local socket;
  # everyone else is trusted (the superuser everywhere, any role in the test database).
  # With TLS every TCP rule is hostssl: a plaintext login over TCP has no rule.
  local tcp=host certrule=''
  if [ -n "$tls_dir" ]; then
    local f
    for f in server.crt server.key ca.crt; do
      [ -r "$tls_dir/$f" ] || die "PGDEV_TLS_DIR has no readable $f"
      as_server tee "$RUNTIME/data/$f" <"$tls_dir/$f" >/dev/null
    done
    as_server chmod 600 "$RUNTIME/data/server.key"
    as_server tee -a "$RUNTIME/data/postgresql.conf" >/dev/null <<EOF
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
ssl_ca_file = 'ca.crt'
EOF
    tcp=hostssl
    certrule="hostssl all $certuser 127.0.0.1/32 cert"
  fi
  as_server tee "$RUNTIME/data/pg_hba.conf" >/dev/null <<EOF
local all $pwuser                scram-sha-256
local all $md5user               md5
local all all                    trust
$certrule
$tcp  all $pwuser 127.0.0.1/32   scram-sha-256
$tcp  all $md5user 127.0.0.1/32  md5
$tcp  all $superuser 127.0.0.1/32 trust
$tcp  $database all 127.0.0.1/32 trust
EOF

  local port='' try
  for try in $(seq 1 20); do
    port=$(random_port)
    port_in_use "$port" && continue
    if as_server "$BINDIR/pg_ctl" -D "$RUNTIME/data" -l "$RUNTIME/server.log" -o "-p $port" \
        -w -t 30 start >/dev/null 2>&1; then
      break
    fi
    port=''
  done
  if [ -z "$port" ]; then
    as_server cat "$RUNTIME/server.log" >&2 || true
    die "the server did not start"
  fi
  printf 'RUNTIME=%q\nBINDIR=%q\nPG_PORT=%q\n' "$RUNTIME" "$BINDIR" "$port" >"$dir/state"

  local password md5password psql=$BINDIR/psql
  password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  md5password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  # Server-only installs (the version matrix) bring no psql: any recent one will do.
  [ -x "$psql" ] || psql=$(command -v psql)
  # The passwords go through standard input, never on a command line. Servers
  # before 14 store md5 unless told; a server that no longer makes md5 passwords
  # leaves the md5 role without one (its logins then fail, as they would).
  if ! as_server "$psql" -X -q -v ON_ERROR_STOP=1 -h "$RUNTIME/socket" -p "$port" \
      -U "$superuser" -d postgres >"$dir/psql.log" 2>&1 <<EOF
SET password_encryption = 'scram-sha-256';
CREATE ROLE $pwuser LOGIN PASSWORD '$password';
SET password_encryption = 'md5';
CREATE ROLE $md5user LOGIN PASSWORD '$md5password';
CREATE ROLE $certuser LOGIN;
CREATE DATABASE $database;
\\connect $database
GRANT CREATE ON SCHEMA public TO PUBLIC;
EOF
  then
    cat "$dir/psql.log" >&2
    die "creating the roles and the database failed"
  fi

  # setsid keeps pggate out of the caller's process group; its output goes to
  # files so that no caller waits on an inherited pipe.
  # 1000 clients, as pggate's own default: about 28 MB when all are idle (28 kB
  # each); the server's max_connections above bounds how many can be busy.
  setsid "$gate" --listen 127.0.0.1:0 --upstream "host=127.0.0.1 port=$port" --verbose \
    --max-clients 1000 \
    </dev/null >"$dir/pggate.out" 2>"$dir/pggate.log" &
  local pid=$!
  echo "$pid" >"$dir/pggate.pid"
  local gport='' i
  for i in $(seq 1 200); do
    # The background shell may not have made the output file yet.
    gport=$(sed -n 's/^pggate listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$dir/pggate.out" 2>/dev/null || true)
    [ -n "$gport" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$gport" ]; then
    cat "$dir/pggate.log" >&2 || true
    die "pggate did not start"
  fi

  local upstream="host=127.0.0.1 port=$port dbname=$database user=$superuser"
  (
    umask 077
    cat >"$dir/env" <<EOF
export PGGATE_HOST=127.0.0.1
export PGGATE_PORT=$gport
export PGGATE_BIN='$gate'
export PGDEV_HOST=127.0.0.1
export PGDEV_PORT=$port
export PGDEV_SOCKET='$RUNTIME/socket'
export PGDEV_UPSTREAM='$upstream'
export PGDEV_SUPERUSER=$superuser
export PGDEV_DATABASE=$database
export PGDEV_PWUSER=$pwuser
export PGDEV_PWPASSWORD=$password
export PGDEV_MD5USER=$md5user
export PGDEV_MD5PASSWORD=$md5password
export PGDEV_CERTUSER=$certuser
export PGDEV_TLS=${tls_dir:+1}
export PGDEV_BINDIR='$BINDIR'
export PGDEV_DIR='$dir'
export PGDATABASE=$database
export PGUSER=$superuser
EOF
  )
  chmod 600 "$dir/env"
  cat "$dir/env"
  say "server on 127.0.0.1:$port, pggate on 127.0.0.1:$gport; environment in $dir/env"
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  status) cmd_status ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
