#!/usr/bin/env bash
# Three PostgreSQL 15 nodes under Patroni, each with its own etcd member (the
# three form the store), synchronous replication on, and in front of them
# what operators put there: HAProxy sending to whichever node Patroni's REST
# API calls the primary, and pgbouncer pooling through it. For the failover
# tests and scripts/ha-demo.sh.
#
#   scripts/ha-cluster.sh start          start everything, wait for a leader and two
#                                        streaming standbys, print `export` lines
#   scripts/ha-cluster.sh stop           stop everything it started and remove its files
#   scripts/ha-cluster.sh leader         print the leader's name, address and port
#   scripts/ha-cluster.sh sync           print the synchronous standby's name
#   scripts/ha-cluster.sh wait-healthy [SECONDS]
#                                        wait for one leader and two streaming standbys;
#                                        if they do not come, print the status below
#   scripts/ha-cluster.sh status         print the members, whom the leader streams to and
#                                        the end of the log of each node not healthy
#   scripts/ha-cluster.sh revive NODE    start NODE's Patroni again (after it was killed)
#   scripts/ha-cluster.sh partition NODE cut NODE off from every other host (netns only)
#   scripts/ha-cluster.sh heal NODE      undo the partition
#
# Environment: HA_DIR (state folder; default ${TMPDIR:-/tmp}/pgha-UID). HA_NETNS=1 (root
# only) gives each node a network namespace of its own, joined by a bridge in a
# client namespace where HAProxy and pgbouncer run; otherwise all listens on
# 127.0.0.1. As root the programs run as the `postgres` system user. Logins are
# trusted from the cluster's own addresses only.
set -Eeuo pipefail
trap 'echo "ha-cluster: failed (status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

dir=${HA_DIR:-${TMPDIR:-/tmp}/pgha-$(id -u)}
bindir=${HA_BINDIR:-/usr/lib/postgresql/15/bin}
say() { echo "ha-cluster: $*" >&2; }
die() { say "$*"; exit 1; }

# The state a start writes and every other command reads.
load_state() {
  [ -f "$dir/state" ] || die "no cluster in $dir"
  . "$dir/state"
}
# Runs a command in the namespace named first ("" runs it here).
in_ns() {
  local ns=$1; shift
  if [ -n "$ns" ]; then ip netns exec "$ns" "$@"; else "$@"; fi
}
# Starts a program in the background as the owner, in a session of its own
# (in network namespace $1 when given), and writes its own pid (not a
# wrapper's) to the file named second.
spawn() {
  local ns=$1 pidfile=$2 log=$3; shift 3
  local run=() where=()
  # setpriv changes the user and execs: no wrapper stays behind as the parent.
  [ "$(id -u)" -eq 0 ] && run=(setpriv --reuid=postgres --regid=postgres --init-groups --)
  [ -n "$ns" ] && where=(ip netns exec "$ns")
  # Every stream is redirected on the group, so no shell that waits for the
  # program keeps the caller's output open.
  (cd / && exec "${where[@]}" setsid "${run[@]}" sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@") \
    </dev/null >"$log" 2>&1 &
}
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A free port below the kernel's range for outgoing connections (32768 up),
# none handed out twice in one start. Sets PORT (no subshell, so `taken` lasts).
taken=" "
free_port() {
  while :; do
    PORT=$((RANDOM % 12000 + 20000))
    case "$taken" in *" $PORT "*) continue ;; esac
    port_in_use "$PORT" && continue
    taken+="$PORT "
    return
  done
}
# The members of the cluster as the REST API of any node answers them.
cluster_json() {
  local i
  for i in 0 1 2; do
    in_ns "$CLIENT_NS" curl -sf --max-time 1 "http://${HOSTS[$i]}:${REST[$i]}/cluster" && return 0
  done
  return 1
}
# True when one node leads and both others stream from it (its own list of
# walsenders says so), one of them synchronously.
healthy() {
  cluster_json 2>/dev/null | in_ns "$CLIENT_NS" python3 -c "$judge_py" check 2>/dev/null
}
# By the clock: under load one look takes longer than the pause between two.
wait_healthy() {
  local until=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$until" ]; do
    healthy && return 0
    sleep 0.2
  done
  healthy
}

# What a person needs to tell from a CI log alone why the cluster is not
# healthy: each member's role, state, timeline and lag as the store has them,
# whom the leader streams to, and the end of the log of every node that is not
# a running leader or a streaming standby (or of all, without an answer).
# Bounded: at most 40 lines of 240 characters a node, repeats folded.
report() {
  local json sick n
  json=$(cluster_json 2>/dev/null) || json=''
  sick=$(printf '%s' "$json" | in_ns "$CLIENT_NS" python3 -c "$judge_py" report 2>&1) || true
  if [ -z "$json" ]; then
    echo "  no node's REST API answered /cluster"
    sick=$'sick node1\nsick node2\nsick node3'
  fi
  printf '%s\n' "$sick" | grep -v '^sick ' || true
  for n in $(printf '%s\n' "$sick" | sed -n 's/^sick //p'); do
    echo "  last lines of $n.log (connection noise left out):"
    python3 -c "$tail_py" "$dir/$n.log" 40 240 | sed 's/^/    /'
  done
}
# Reads /cluster on stdin and asks the leader's REST API for its walsenders.
# "check": exit status only; "report": a table, and "sick NODE" for each node
# that is not a running leader or a streaming standby.
judge_py='
import json, sys, urllib.request
mode = sys.argv[1]
try:
    members = json.load(sys.stdin)["members"]
except Exception:
    sys.exit(1)
leaders = [x for x in members if x["role"] == "leader" and x.get("state") == "running"]
streaming = {}
for x in leaders:
    try:
        url = x["api_url"].rsplit("/", 1)[0] + "/patroni"
        for r in json.load(urllib.request.urlopen(url, timeout=2)).get("replication") or []:
            streaming[r.get("application_name")] = (r.get("state"), r.get("sync_state"))
    except Exception as e:
        if mode == "report":
            print("  the leader %s did not tell its walsenders: %s" % (x["name"], e))
def streams(x):
    return streaming.get(x["name"], ("", ""))[0] == "streaming"
standbys = [x for x in members if x["role"] != "leader" and streams(x)]
sync = [x for x in standbys if x["role"] == "sync_standby" and streaming[x["name"]][1] == "sync"]
if mode == "check":
    sys.exit(0 if len(leaders) == 1 and len(standbys) == 2 and sync else 1)
print("  members (role, state, timeline, lag in bytes; the walsender of the leader to it):")
seen = set()
for x in members:
    seen.add(x["name"])
    sender = streaming.get(x["name"])
    print("    %-6s %-13s %-16s timeline %-4s lag %-10s %s" % (
        x["name"], x["role"], x.get("state", "?"), x.get("timeline", "?"), x.get("lag", "-"),
        "" if x["role"] == "leader" else
        ("walsender " + "/".join(str(v) for v in sender)) if sender else "no walsender"))
    if x not in leaders and x not in standbys:
        print("sick " + x["name"])
for n in ("node1", "node2", "node3"):
    if n not in seen:
        print("    %-6s not in the store (its Patroni is down or cut off)" % n)
        print("sick " + n)
'
# The last lines of a Patroni log, without the lines every client's login or
# probe leaves, consecutive repeats folded into one with a count.
tail_py='
import re, sys
path, keep, width = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
noise = ("unsupported frontend protocol", "the database system is starting up",
         "Exception happened during processing of request", "Traceback (most recent call",
         "ConnectionResetError: ", "BrokenPipeError: ",
         "Consistent recovery state has not been yet reached", "- accepting connections",
         "- rejecting connections", "- no response", "the database system is shutting down",
         "the database system is not yet accepting connections", "Lock owner: ")
stamp = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[.,]\d+ (UTC )?(\[\d+\] )?")
out = []
try:
    lines = open(path, errors="replace").read().splitlines()[-20000:]
except OSError as e:
    print("(no log: %s)" % e)
    sys.exit(0)
for line in lines:
    # Lines that go on a message (tracebacks, pg_controldata) start with white space.
    if not line.strip() or line[0].isspace() or any(n in line for n in noise):
        continue
    body = stamp.sub("", line)
    if out and out[-1][1] == body:
        out[-1][2] += 1
        out[-1][0] = line
    else:
        out.append([line, body, 1])
for line, _, count in out[-keep:]:
    line = line if len(line) <= width else line[:width] + "..."
    print(line + ("  (and %d times before)" % (count - 1) if count > 1 else ""))
'

patroni_yml() {
  local i=$1 n=$((i + 1))
  local hosts="${HOSTS[0]}:${ETCD[0]},${HOSTS[1]}:${ETCD[1]},${HOSTS[2]}:${ETCD[2]}"
  cat <<YAML
scope: pgha
name: node$n
restapi:
  listen: ${HOSTS[$i]}:${REST[$i]}
  connect_address: ${HOSTS[$i]}:${REST[$i]}
etcd:
  hosts: $hosts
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
        max_connections: 200
  initdb:
    - encoding: UTF8
    - locale: C
    - auth: trust
  pg_hba:
    - local all all trust
    - host replication replicator $SUBNET trust
    - host all all $SUBNET trust
postgresql:
  listen: ${HOSTS[$i]}:${PG[$i]}
  connect_address: ${HOSTS[$i]}:${PG[$i]}
  data_dir: $dir/node$n/data
  bin_dir: $bindir
  pgpass: $dir/node$n/pgpass
  # A rewind cut short (its source partitioned away mid-run) leaves a data
  # folder no later rewind accepts; a fresh copy from the leader is the way back.
  remove_data_directory_on_rewind_failure: true
  remove_data_directory_on_diverged_timelines: true
  authentication:
    replication: {username: replicator, password: replicator}
    superuser: {username: postgres, password: postgres}
    rewind: {username: postgres, password: postgres}
  parameters:
    unix_socket_directories: $dir/node$n
    fsync: "off"
    log_line_prefix: "%m [%p] "
    # A leader cut off demotes itself, and its shutdown waits until its walsenders have
    # sent the shutdown checkpoint to standbys it cannot reach: with the default of 60 s it
    # outlasted the partition, Patroni demoted it a second time meanwhile, and the start
    # of that second demotion made the node's first pg_rewind fail ("lock file
    # postmaster.pid already exists"). Standbys answer well within 5 s even under load.
    wal_sender_timeout: 5s
    # The leader adds each segment it wrote to the nodes' one archive: see write_archiver.
    archive_mode: "on"
    archive_command: $dir/wal-archive.sh put %p %f node$n
  recovery_conf:
    restore_command: $dir/wal-archive.sh get %f %p
YAML
}
# The nodes' shared WAL archive. A replica that fell behind under load (a frozen
# node catching up) must find its WAL after the next leader recycled it (new
# leaders keep no slot position for it); a node that rejoins replays WAL from the last
# checkpoint before it forked off, and pg_rewind reads its own WAL back to that
# checkpoint; under write load the new leader has recycled the first and the old
# leader the second after its shutdown checkpoint, and the node then waited
# forever for a removed segment. It serves segments only, never a timeline's
# history: an old leader that starts while a newer timeline's history is at hand
# follows it from its own shutdown checkpoint, which on the old timeline lies just
# past the fork, and never becomes consistent. Without, it stays on its timeline
# until Patroni sees the fork and rewinds it; the new timelines it learns from
# the leader it streams from. Only a leader archives (archive_mode on), and only
# whole segments of its own: a standby's walreceiver ends a segment early at a
# change of timeline, and with archive_mode always (every node archiving, the
# first copy kept) pg_rewind once read zeros from the archive where WAL should
# have been, most likely from such a short copy. A name archived twice is the
# same leader's segment again (after a crash), so the first copy is kept. What
# an old leader had not archived yet, Patroni archives before it rewinds it.
write_archiver() {
  cat >"$dir/wal-archive.sh" <<'SH'
#!/bin/sh
# wal-archive.sh put PATH NAME NODE | get NAME PATH
archive=$(dirname "$0")/wal-archive
case "$1" in
  put)
    [ -f "$archive/$3" ] && exit 0
    cp "$2" "$archive/$3.$4" && mv "$archive/$3.$4" "$archive/$3" ;;
  get)
    case "$2" in *.history) exit 1 ;; esac
    [ -f "$archive/$2" ] && cp "$archive/$2" "$3" ;;
  *) exit 2 ;;
esac
SH
  chmod 755 "$dir/wal-archive.sh"
  mkdir -p "$dir/wal-archive"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/wal-archive" "$dir/wal-archive.sh"
  return 0
}
start_patroni() {
  local i=$1 n=$((i + 1))
  spawn "${NODE_NS[$i]}" "$dir/node$n.pid" "$dir/node$n.log" patroni "$dir/node$n.yml"
}

# Namespaces: one per node with its address on eth0, and the client's, whose
# bridge joins them. A partition is a firewall in the node's own namespace.
make_namespaces() {
  local prefix=$1 i
  ip netns add "$prefix-c"
  ip -n "$prefix-c" link set lo up
  ip -n "$prefix-c" link add br0 type bridge
  ip -n "$prefix-c" addr add 10.88.0.2/24 dev br0
  ip -n "$prefix-c" link set br0 up
  for i in 1 2 3; do
    ip netns add "$prefix-$i"
    ip -n "$prefix-$i" link set lo up
    ip link add "n$i" netns "$prefix-c" type veth peer name eth0 netns "$prefix-$i"
    ip -n "$prefix-c" link set "n$i" master br0 up
    ip -n "$prefix-$i" addr add "10.88.0.1$i/24" dev eth0
    ip -n "$prefix-$i" link set eth0 up
  done
}

cmd_start() {
  for tool in patroni etcd curl python3 haproxy pgbouncer; do
    command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
  done
  [ -x "$bindir/postgres" ] || die "no PostgreSQL server programs in $bindir"
  [ -d "$dir" ] && cmd_stop >/dev/null 2>&1 || true
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  local i prefix="" PROXY POOL FIXED
  HOSTS=() PG=() REST=() ETCD=() PEER=() NODE_NS=() CLIENT_NS=""
  if [ "${HA_NETNS:-}" = 1 ]; then
    [ "$(id -u)" -eq 0 ] || die "HA_NETNS=1 needs root (ip netns)"
    command -v nft >/dev/null || die "nft is not installed (run scripts/setup.sh)"
    # Short and unique per state folder: namespace names end up in veth names' peers.
    prefix=pgha$(echo -n "$dir" | md5sum | cut -c1-8)
    CLIENT_NS=$prefix-c SUBNET=10.88.0.0/24
    echo "PREFIX=$prefix" >"$dir/state"
    make_namespaces "$prefix"
    for i in 0 1 2; do
      HOSTS+=("10.88.0.1$((i + 1))") PG+=(5432) REST+=(8008) ETCD+=(2379) PEER+=(2380)
      NODE_NS+=("$prefix-$((i + 1))")
    done
    PROXY=5000 POOL=6432 FIXED=6433
  else
    SUBNET=127.0.0.1/32
    : >"$dir/state"
    for i in 0 1 2; do
      HOSTS+=(127.0.0.1) NODE_NS+=("")
      free_port; PG+=("$PORT"); free_port; REST+=("$PORT")
      free_port; ETCD+=("$PORT"); free_port; PEER+=("$PORT")
    done
    free_port; PROXY=$PORT; free_port; POOL=$PORT; free_port; FIXED=$PORT
  fi
  # Sourced by load_state inside a function: -g keeps the arrays global there.
  declare -p CLIENT_NS SUBNET HOSTS PG REST ETCD NODE_NS PROXY POOL FIXED |
    sed 's/^declare -\([a-z-]*\)/declare -g\1/; s/^declare -g-/declare -g/' >>"$dir/state"

  local members=""
  for i in 0 1 2; do members+="${members:+,}e$((i + 1))=http://${HOSTS[$i]}:${PEER[$i]}"; done
  for i in 0 1 2; do
    # Slower beats than the defaults, so a loaded machine does not make the store re-elect;
    # pre-vote, so a member back from a partition does not unseat the store's leader. Patroni
    # talks the v2 API: its leader update there is a compare-and-swap on its own name, where
    # its v3 one (3.0) writes the key outright and can take the lock from a newer leader.
    spawn "${NODE_NS[$i]}" "$dir/etcd$((i + 1)).pid" "$dir/etcd$((i + 1)).log" \
      etcd --name "e$((i + 1))" --data-dir "$dir/etcd$((i + 1))" \
      --listen-client-urls "http://${HOSTS[$i]}:${ETCD[$i]}" \
      --advertise-client-urls "http://${HOSTS[$i]}:${ETCD[$i]}" \
      --listen-peer-urls "http://${HOSTS[$i]}:${PEER[$i]}" \
      --initial-advertise-peer-urls "http://${HOSTS[$i]}:${PEER[$i]}" \
      --initial-cluster "$members" --initial-cluster-state new --initial-cluster-token pgha \
      --heartbeat-interval 200 --election-timeout 2000 --pre-vote --enable-v2
  done
  local up=''
  for i in $(seq 1 150); do
    if in_ns "$CLIENT_NS" curl -sf --max-time 1 "http://${HOSTS[0]}:${ETCD[0]}/health" |
      grep -q '"health":"true"'; then
      up=1; break
    fi
    sleep 0.2
  done
  [ -n "$up" ] || { tail -n 20 "$dir"/etcd*.log >&2; die "etcd did not come up within 30 s"; }
  write_archiver
  for i in 0 1 2; do
    mkdir -p "$dir/node$((i + 1))"
    patroni_yml "$i" >"$dir/node$((i + 1)).yml"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/node$((i + 1))" "$dir/node$((i + 1)).yml"
    start_patroni "$i"
  done
  local ok='' f
  for i in $(seq 1 600); do
    for f in "$dir"/node?.pid; do
      kill -0 "$(cat "$f")" 2>/dev/null ||
        { tail -n 20 "${f%.pid}.log" >&2; die "$(basename "${f%.pid}") ended while the cluster started"; }
    done
    healthy && { ok=1; break; }
    sleep 0.2
  done
  [ -n "$ok" ] || { say "the cluster did not come up within 120 s"; report >&2; exit 1; }
  start_front
  cat <<ENV
export HA_DIR='$dir'
export HA_NETNS='$CLIENT_NS'
export HA_HOSTS='$(IFS=,; echo "${HOSTS[*]}")'
export HA_PG_PORTS='$(IFS=,; echo "${PG[*]}")'
export HA_REST_PORTS='$(IFS=,; echo "${REST[*]}")'
export HA_CONFIG='$dir/node1.yml'
export HA_PROXY_PORT='$PROXY'
export HA_POOL_PORT='$POOL'
export HA_FIXED_POOL_PORT='$FIXED'
ENV
  say "cluster up: nodes at ${HOSTS[*]} ports ${PG[*]}${CLIENT_NS:+ (clients in namespace $CLIENT_NS)}"
}

# HAProxy sends each new connection to the node whose REST API answers 200 on
# /primary and ends the sessions of a node that stops answering so; pgbouncer
# pools through it. A second pgbouncer points at today's leader by address, as
# a pooler configured by hand would: it cannot follow a change of leader.
start_front() {
  local i servers="" leader_host leader_port
  for i in 0 1 2; do
    servers+="    server node$((i + 1)) ${HOSTS[$i]}:${PG[$i]} check port ${REST[$i]}"$'\n'
  done
  cat >"$dir/haproxy.cfg" <<CFG
global
    maxconn 1000
defaults
    mode tcp
    timeout connect 2s
    timeout client 30m
    timeout server 30m
    timeout check 1s
listen primary
    bind 127.0.0.1:$PROXY
    option httpchk GET /primary
    http-check expect status 200
    default-server inter 500ms fall 2 rise 1 on-marked-down shutdown-sessions
$servers
CFG
  read -r _ leader_host leader_port < <(cmd_leader)
  local name
  for name in pool fixed; do
    local target="host=127.0.0.1 port=$PROXY" listen=$POOL
    [ "$name" = fixed ] && target="host=$leader_host port=$leader_port" listen=$FIXED
    cat >"$dir/$name.ini" <<INI
[databases]
* = $target
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $listen
unix_socket_dir =
auth_type = trust
auth_file = $dir/userlist.txt
pool_mode = transaction
default_pool_size = 40
max_client_conn = 200
ignore_startup_parameters = options, extra_float_digits
server_login_retry = 0
server_connect_timeout = 2
log_connections = 0
log_disconnections = 0
logfile = $dir/$name.log
pidfile = $dir/$name.bouncer.pid
INI
  done
  printf '"postgres" ""\n"ha_pool" ""\n' >"$dir/userlist.txt"
  [ "$(id -u)" -eq 0 ] &&
    chown postgres: "$dir/haproxy.cfg" "$dir/pool.ini" "$dir/fixed.ini" "$dir/userlist.txt"
  spawn "$CLIENT_NS" "$dir/haproxy.pid" "$dir/haproxy.out" haproxy -db -f "$dir/haproxy.cfg"
  spawn "$CLIENT_NS" "$dir/pool.pid" "$dir/pool.out" pgbouncer "$dir/pool.ini"
  spawn "$CLIENT_NS" "$dir/fixed.pid" "$dir/fixed.out" pgbouncer "$dir/fixed.ini"
  local port
  for port in $PROXY $POOL $FIXED; do
    for i in $(seq 1 100); do
      in_ns "$CLIENT_NS" bash -c "(exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null" && break
      sleep 0.1
    done
    in_ns "$CLIENT_NS" bash -c "(exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null" ||
      { cat "$dir"/haproxy.out "$dir"/*.out >&2; die "nothing listens on port $port"; }
  done
}

cmd_stop() {
  [ -f "$dir/state" ] || { rm -rf "$dir"; return 0; }
  local f pid
  . "$dir/state" 2>/dev/null || true
  # Healed first: a node cut off could not be reached to be told to stop.
  if [ -n "${PREFIX:-}" ]; then
    for f in 1 2 3; do ip netns exec "$PREFIX-$f" nft delete table inet pgha_cut 2>/dev/null || true; done
  fi
  for f in "$dir"/node?.pid "$dir"/haproxy.pid "$dir"/pool.pid "$dir"/fixed.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f"); kill -CONT "$pid" 2>/dev/null || true; kill -TERM "$pid" 2>/dev/null || true
  done
  for f in "$dir"/node?.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  # A postmaster whose Patroni was killed outlives it: stop each data folder's own.
  local others=()
  for f in "$dir"/node*/data/postmaster.pid; do
    [ -f "$f" ] || continue
    pid=$(head -1 "$f"); others+=("$pid")
    kill -CONT "$pid" 2>/dev/null || true; kill -QUIT "$pid" 2>/dev/null || true
  done
  for f in "$dir"/etcd?.pid "$dir"/haproxy.pid "$dir"/pool.pid "$dir"/fixed.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f"); kill -TERM "$pid" 2>/dev/null || true; others+=("$pid")
  done
  for pid in "${others[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ -n "${PREFIX:-}" ]; then
    for f in c 1 2 3; do ip netns del "$PREFIX-$f" 2>/dev/null || true; done
  fi
  rm -rf "$dir" 2>/dev/null || { sleep 1; rm -rf "$dir"; }
  say "stopped"
}

cmd_leader() {
  cluster_json | python3 -c '
import json, sys
for x in json.load(sys.stdin)["members"]:
    if x["role"] == "leader":
        print(x["name"], x["host"], x["port"])'
}

# The synchronous standby: the one member a switchover may name in synchronous mode.
cmd_sync() {
  cluster_json | python3 -c '
import json, sys
for x in json.load(sys.stdin)["members"]:
    if x["role"] == "sync_standby":
        print(x["name"])'
}

node_index() {
  case "${1:-}" in
    node1) echo 0 ;; node2) echo 1 ;; node3) echo 2 ;;
    *) die "no node named '${1:-}'" ;;
  esac
}

# Everything in and out of the node is dropped but its own loopback: the
# other nodes, their etcd members and the clients see it go silent.
cmd_partition() {
  local i; i=$(node_index "$1")
  [ -n "${NODE_NS[$i]}" ] || die "a partition needs the cluster in network namespaces (HA_NETNS=1)"
  ip netns exec "${NODE_NS[$i]}" nft -f - <<NFT
table inet pgha_cut {
  chain in { type filter hook input priority 0; policy drop; iif lo accept; }
  chain out { type filter hook output priority 0; policy drop; oif lo accept; }
}
NFT
}
cmd_heal() {
  local i; i=$(node_index "$1")
  ip netns exec "${NODE_NS[$i]}" nft delete table inet pgha_cut
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  leader) load_state; cmd_leader ;;
  sync) load_state; cmd_sync ;;
  wait-healthy)
    load_state
    wait_healthy "${2:-60}" || { say "not healthy within ${2:-60} s"; report >&2; exit 1; }
    ;;
  status) load_state; report ;;
  revive) load_state; i=$(node_index "${2:-}"); start_patroni "$i" ;;
  partition) load_state; cmd_partition "${2:-}" ;;
  heal) load_state; cmd_heal "${2:-}" ;;
  *)
    echo "usage: $0 start|stop|leader|sync|wait-healthy [S]|status|revive NODE|partition NODE|\
heal NODE" >&2
    exit 2
    ;;
esac
