#!/usr/bin/env bash
# Watch a Patroni cluster fail over under write load: builds what is missing,
# starts three PostgreSQL 15 nodes under Patroni, each with its etcd member and
# in a network namespace of its own, with HAProxy and pgbouncer in front
# (scripts/ha-cluster.sh), runs eight writers on each of the C++ API's direct
# path, pggate and the pooler, kills the leader's postmaster, runs a
# switchover, crashes the leader's node, freezes the next leader past the ttl,
# cuts the one after off the network past the ttl, and ends with the count of
# acknowledged, failed and unknown commits on each path and how many
# acknowledged ones were lost. Everything it started is stopped. Needs root
# (network namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "ha-demo: run as root: the nodes get network namespaces" >&2; exit 1; }
bash scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target ha_failover_tests ha_writer ha_reader pggate pgplugin >/dev/null
PGPLUGIN_PATH=$PWD/build/lib/pgplugin/libpgplugin.so exec build/tests/integration/ha/ha_failover_tests
