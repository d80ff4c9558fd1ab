#!/usr/bin/env bash
# Three PostgreSQL 15 nodes under Patroni with one etcd member as their store,
# all on 127.0.0.1, synchronous replication on: for the failover tests and
# scripts/ha-demo.sh.
#
#   scripts/ha-cluster.sh start    start etcd and the nodes, wait for a leader and two
#                                  streaming standbys, print `export` lines
#   scripts/ha-cluster.sh stop     stop everything it started and remove its files
#   scripts/ha-cluster.sh leader   print the leader's name and port
#   scripts/ha-cluster.sh sync     print the synchronous standby's name
#
# Environment: HA_DIR (state folder; default ${TMPDIR:-/tmp}/pgha-UID). As root the nodes
# and etcd run as the `postgres` system user. Logins are trusted on 127.0.0.1 only.
set -Eeuo pipefail
trap 'echo "ha-cluster: failed (status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

dir=${HA_DIR:-${TMPDIR:-/tmp}/pgha-$(id -u)}
bindir=${HA_BINDIR:-/usr/lib/postgresql/15/bin}
say() { echo "ha-cluster: $*" >&2; }
die() { say "$*"; exit 1; }
# Starts a program in the background as the owner, in a session of its own,
# and writes its own pid (not a wrapper's) to the file named first.
spawn() {
  local pidfile=$1 log=$2; shift 2
  local run=()
  # setpriv changes the user and execs: no wrapper stays behind as the parent.
  [ "$(id -u)" -eq 0 ] && run=(setpriv --reuid=postgres --regid=postgres --init-groups --)
  # Every stream is redirected on the group, so no shell that waits for the
  # program keeps the caller's output open.
  (cd / && exec setsid "${run[@]}" sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@") \
    </dev/null >"$log" 2>&1 &
}
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A free port below the kernel's range for outgoing connections (32768 up),
# none handed out twice in one start.
taken=" "
free_port() {
  local p
  while :; do
    p=$(( RANDOM % 12000 + 20000 ))
    case "$taken" in *" $p "*) continue ;; esac
    port_in_use "$p" && continue
    taken+="$p "
    echo "$p"
    return
  done
}
# The members of the cluster as the REST API of any node answers them.
cluster_json() {
  local r
  for r in $REST_PORTS; do
    curl -sf --max-time 2 "http://127.0.0.1:$r/cluster" && return 0
  done
  return 1
}

cmd_start() {
  for tool in patroni etcd curl python3; do
    command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
  done
  [ -x "$bindir/postgres" ] || die "no PostgreSQL server programs in $bindir"
  [ -d "$dir" ] && cmd_stop >/dev/null 2>&1 || true
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  local etcd_client etcd_peer i
  free_port >"$dir/port"; etcd_client=$(cat "$dir/port"); taken+="$etcd_client "
  free_port >"$dir/port"; etcd_peer=$(cat "$dir/port"); taken+="$etcd_peer "
  PG_PORTS="" REST_PORTS=""
  for i in 1 2 3; do
    free_port >"$dir/port"; PG_PORTS+="$(cat "$dir/port") "; taken+="$(cat "$dir/port") "
    free_port >"$dir/port"; REST_PORTS+="$(cat "$dir/port") "; taken+="$(cat "$dir/port") "
  done
  printf 'ETCD_PORT=%q\nPG_PORTS=%q\nREST_PORTS=%q\n' "$etcd_client" "$PG_PORTS" "$REST_PORTS" >"$dir/state"
  spawn "$dir/etcd.pid" "$dir/etcd.log" etcd --name ha --data-dir "$dir/etcd" \
    --listen-client-urls "http://127.0.0.1:$etcd_client" \
    --advertise-client-urls "http://127.0.0.1:$etcd_client" \
    --listen-peer-urls "http://127.0.0.1:$etcd_peer" \
    --initial-advertise-peer-urls "http://127.0.0.1:$etcd_peer" \
    --initial-cluster "ha=http://127.0.0.1:$etcd_peer"
  for i in $(seq 1 100); do
    curl -sf --max-time 1 "http://127.0.0.1:$etcd_client/health" >/dev/null && break
    sleep 0.1
  done
  set -- $PG_PORTS; local pg=("$@")
  set -- $REST_PORTS; local rest=("$@")
  for i in 1 2 3; do
    local node=node$i
    mkdir -p "$dir/$node"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/$node"
    cat >"$dir/$node.yml" <<YAML
scope: pgha
name: $node
restapi:
  listen: 127.0.0.1:${rest[$((i-1))]}
  connect_address: 127.0.0.1:${rest[$((i-1))]}
etcd3:
  hosts: 127.0.0.1:$etcd_client
bootstrap:
  dcs:
    ttl: 10
    loop_wait: 2
    retry_timeout: 5
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    postgresql:
      use_pg_rewind: true
      parameters:
        wal_log_hints: "on"
        max_connections: 100
  initdb:
    - encoding: UTF8
    - locale: C
    - auth: trust
  pg_hba:
    - local all all trust
    - host replication replicator 127.0.0.1/32 trust
    - host all all 127.0.0.1/32 trust
postgresql:
  listen: 127.0.0.1:${pg[$((i-1))]}
  connect_address: 127.0.0.1:${pg[$((i-1))]}
  data_dir: $dir/$node/data
  bin_dir: $bindir
  pgpass: $dir/$node/pgpass
  authentication:
    replication: {username: replicator, password: replicator}
    superuser: {username: postgres, password: postgres}
    rewind: {username: postgres, password: postgres}
  parameters:
    unix_socket_directories: $dir/$node
    fsync: "off"
YAML
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/$node.yml"
    spawn "$dir/$node.pid" "$dir/$node.log" patroni "$dir/$node.yml"
  done
  # Up when one node leads and both others stream from it.
  local ok='' f
  for i in $(seq 1 600); do
    for f in "$dir"/node*.pid; do
      kill -0 "$(cat "$f")" 2>/dev/null ||
        { tail -n 20 "${f%.pid}.log" >&2; die "$(basename "${f%.pid}") ended while the cluster started"; }
    done
    if cluster_json 2>/dev/null | python3 -c '
import json, sys
m = json.load(sys.stdin)["members"]
lead = [x for x in m if x["role"] == "leader" and x["state"] == "running"]
stream = [x for x in m if x["role"] in ("replica", "sync_standby") and x["state"] in ("streaming", "running")]
sync = [x for x in m if x["role"] == "sync_standby"]
sys.exit(0 if len(lead) == 1 and len(stream) == 2 and sync else 1)' 2>/dev/null; then
      ok=1; break
    fi
    sleep 0.2
  done
  [ -n "$ok" ] || { tail -n 30 "$dir"/node*.log >&2; die "the cluster did not come up within 120 s"; }
  local hosts
  hosts=$(echo "$PG_PORTS" | awk '{ printf "127.0.0.1,127.0.0.1,127.0.0.1" }')
  cat <<ENV
export HA_DIR='$dir'
export HA_PG_PORTS='$(echo $PG_PORTS | tr ' ' ',')'
export HA_REST_PORTS='$(echo $REST_PORTS | tr ' ' ',')'
export HA_HOSTS='$hosts'
export HA_CONFIG='$dir/node1.yml'
ENV
  say "cluster up: nodes on ports $(echo $PG_PORTS), REST on $(echo $REST_PORTS)"
}

cmd_stop() {
  [ -f "$dir/state" ] || { rm -rf "$dir"; return 0; }
  local f pid
  for f in "$dir"/node*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f"); kill -CONT "$pid" 2>/dev/null || true; kill -TERM "$pid" 2>/dev/null || true
  done
  for f in "$dir"/node*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  # A postmaster whose Patroni was killed outlives it: stop each data folder's own.
  local postmasters=()
  for f in "$dir"/node*/data/postmaster.pid; do
    [ -f "$f" ] || continue
    pid=$(head -1 "$f"); postmasters+=("$pid")
    kill -CONT "$pid" 2>/dev/null || true; kill -QUIT "$pid" 2>/dev/null || true
  done
  if [ -f "$dir/etcd.pid" ]; then
    pid=$(cat "$dir/etcd.pid"); kill -TERM "$pid" 2>/dev/null || true; postmasters+=("$pid")
  fi
  for pid in "${postmasters[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$dir" 2>/dev/null || { sleep 1; rm -rf "$dir"; }
  say "stopped"
}

cmd_leader() {
  . "$dir/state"
  cluster_json | python3 -c '
import json, sys
for x in json.load(sys.stdin)["members"]:
    if x["role"] == "leader":
        print(x["name"], x["port"])'
}

# The synchronous standby: the one member a switchover may name in synchronous mode.
cmd_sync() {
  . "$dir/state"
  cluster_json | python3 -c '
import json, sys
for x in json.load(sys.stdin)["members"]:
    if x["role"] == "sync_standby":
        print(x["name"])'
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  leader) cmd_leader ;;
  sync) cmd_sync ;;
  *) echo "usage: $0 start|stop|leader|sync" >&2; exit 2 ;;
esac
