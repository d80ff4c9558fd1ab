#!/usr/bin/env bash
# A PostgreSQL primary and a streaming standby (pg_basebackup -R) on 127.0.0.1,
# for the failover tests. Every command takes the pair's folder.
#
#   replica_pair.sh start DIR          initdb, start the primary, clone and start the standby;
#                                      writes DIR/env (PRIMARY_PORT, STANDBY_PORT, DATABASE, SUPERUSER)
#   replica_pair.sh stop-primary DIR   fast shutdown of the primary
#   replica_pair.sh stop-standby DIR   fast shutdown of the standby
#   replica_pair.sh start-standby DIR  starts the standby again
#   replica_pair.sh promote DIR        promotes the standby and waits until it accepts writes
#   replica_pair.sh stop DIR           stops both and removes the folder
#
# As root the servers run as the `postgres` system user. Everyone is trusted on
# the loopback address: the cluster is private to one test and lives minutes.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop-primary|stop-standby|start-standby|promote|stop DIR" >&2; exit 2; }
database=scale
superuser=postgres

say() { echo "replica_pair: $*" >&2; }
die() { say "$*"; exit 1; }
is_root() { [ "$(id -u)" -eq 0 ]; }
as_server() {
  if is_root; then (cd / && runuser -u postgres -- "$@"); else (cd / && "$@"); fi
}
find_bindir() {
  if [ -n "${PG_BINDIR:-}" ]; then echo "$PG_BINDIR"; return; fi
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ]; then echo "$d"; return; fi
  done
  die "no PostgreSQL server programs found"
}
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
random_port() { echo $(( (RANDOM * 32768 + RANDOM) % 30000 + 20000 )); }

# Starts the server in DATA on a free port; prints the port.
start_on_free_port() {
  local data=$1 log=$2 port try
  for try in $(seq 1 20); do
    port=$(random_port)
    port_in_use "$port" && continue
    if as_server "$BINDIR/pg_ctl" -D "$data" -l "$log" -o "-p $port" -w -t 60 start >/dev/null 2>&1; then
      echo "$port"
      return 0
    fi
  done
  as_server cat "$log" >&2 || true
  return 1
}

load() {
  [ -f "$dir/env" ] || die "no pair in $dir"
  # shellcheck disable=SC1091
  . "$dir/env"
}

case "$cmd" in
  start)
    BINDIR=$(find_bindir)
    is_root && { id postgres >/dev/null 2>&1 || die "running as root needs the postgres system user"; }
    mkdir -p "$dir"
    is_root && chown postgres: "$dir"
    chmod 700 "$dir"
    as_server mkdir -m 700 "$dir/socket"
    as_server "$BINDIR/initdb" -D "$dir/primary" -U "$superuser" -A trust -E UTF8 --locale=C \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; die "initdb failed"; }
    as_server tee -a "$dir/primary/postgresql.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/socket'
max_connections = 100
fsync = off
synchronous_commit = off
full_page_writes = off
wal_level = replica
max_wal_senders = 4
hot_standby = on
CONF
    as_server tee "$dir/primary/pg_hba.conf" >/dev/null <<CONF
local all all trust
host all all 127.0.0.1/32 trust
host replication all 127.0.0.1/32 trust
CONF
    primary=$(start_on_free_port "$dir/primary" "$dir/primary.log") || die "the primary did not start"
    as_server "$BINDIR/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$primary" -U "$superuser" \
      -d postgres -c "create database $database" >/dev/null
    as_server "$BINDIR/pg_basebackup" -h 127.0.0.1 -p "$primary" -U "$superuser" -D "$dir/standby" \
      -R -X stream -c fast >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; die "pg_basebackup failed"; }
    standby=$(start_on_free_port "$dir/standby" "$dir/standby.log") || die "the standby did not start"
    printf 'BINDIR=%q\nPRIMARY_PORT=%q\nSTANDBY_PORT=%q\nDATABASE=%q\nSUPERUSER=%q\n' \
      "$BINDIR" "$primary" "$standby" "$database" "$superuser" >"$dir/env"
    chmod 644 "$dir/env"
    ;;
  stop-primary)
    load
    as_server "$BINDIR/pg_ctl" -D "$dir/primary" -m fast -w -t 60 stop >/dev/null
    ;;
  stop-standby)
    load
    as_server "$BINDIR/pg_ctl" -D "$dir/standby" -m fast -w -t 60 stop >/dev/null
    ;;
  start-standby)
    load
    as_server "$BINDIR/pg_ctl" -D "$dir/standby" -l "$dir/standby.log" -o "-p $STANDBY_PORT" -w -t 60 \
      start >/dev/null
    ;;
  promote)
    load
    as_server "$BINDIR/pg_ctl" -D "$dir/standby" -w -t 60 promote >/dev/null
    ;;
  stop)
    if [ -f "$dir/env" ]; then
      load
      for node in primary standby; do
        if as_server "$BINDIR/pg_ctl" -D "$dir/$node" status >/dev/null 2>&1; then
          as_server "$BINDIR/pg_ctl" -D "$dir/$node" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
        fi
      done
    fi
    rm -rf "$dir"
    ;;
  *) die "unknown command $cmd" ;;
esac
