#!/usr/bin/env bash
# Watch a Patroni cluster fail over under write load: builds what is missing,
# starts three PostgreSQL 15 nodes under Patroni with etcd on 127.0.0.1
# (scripts/ha-cluster.sh), runs eight writers on the C++ API's direct path
# through a host list with target_session_attrs=read-write, kills the
# leader's postmaster, runs a switchover, freezes the next leader past the
# ttl, and ends with the count of acknowledged, failed and unknown commits and
# how many acknowledged ones were lost. Everything it started is stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target ha_failover_tests ha_writer pgplugin >/dev/null
PGPLUGIN_PATH=$PWD/build/lib/pgplugin/libpgplugin.so exec build/tests/integration/ha/ha_failover_tests
