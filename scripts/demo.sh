#!/usr/bin/env bash
# Runs the main job end to end on this machine: installs what is missing,
# builds, starts a private PostgreSQL with pggate in front, and drives a short
# session through pgshell and the plugin. `--keep` leaves the server running.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

keep=0
[ "${1:-}" = "--keep" ] && keep=1

bash scripts/setup.sh
cmake -S . -B build -DPG_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target pgplugin pgshell pggate >/dev/null

export PGDEV_DIR=${PGDEV_DIR:-$(mktemp -d /tmp/pgdemo.XXXXXX)}
export PGGATE_BIN=$root/build/gateway/pggate
eval "$(bash scripts/devdb.sh start)"

cleanup() {
  if [ "$keep" -eq 0 ]; then bash scripts/devdb.sh stop >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

pgshell=("$root/build/shell/pgshell" --host "$PGGATE_HOST" --port "$PGGATE_PORT"
         --dbname "$PGDEV_DATABASE")
# The session runs as a role of its own, so the index list (every index of the
# table owner's) shows the demo's indexes rather than the whole catalog's.
"${pgshell[@]}" --user "$PGDEV_SUPERUSER" \
  -c "\\exec create role pgdemo login" -c "\\exec grant create on schema public to pgdemo" >/dev/null
shell=("${pgshell[@]}" --user pgdemo)

step() {
  printf '\n\033[1mpgshell> %s\033[0m\n' "$1"
  "${shell[@]}" -c "$1"
}

echo "Connected through pggate on $PGGATE_HOST:$PGGATE_PORT to a private PostgreSQL."
step "\\exec drop table if exists demo_people"
step "\\exec create table demo_people (id integer primary key, name text, born date, active boolean, seen timestamp)"
step "\\exec create index demo_people_name on demo_people (name)"
step "\\insert demo_people id:integer=1 name:text='Ada Lovelace' born:date=1815-12-10 active:boolean=true seen:timestamp='2024-05-01 09:30:00'"
step "\\insert demo_people id:integer=2 name:text='Alan O''Brien' born:date=1912-06-23 active:boolean=false seen:timestamp=\\N"
step "select id, name, born, active, seen from demo_people order by id"
# An edit runs on the last result of the same session, so these go together.
printf '\n\033[1mpgshell> (one session) select ...; \\edit 1 name=...; COMMIT; select ...\033[0m\n'
"${shell[@]}" -c "select id, name, active from demo_people order by id" \
              -c "\\edit 1 name='Alan Turing' active=true" \
              -c "\\exec COMMIT" \
              -c "select id, name, active from demo_people order by id"
step "select id, name, born, active from demo_people where active"
step "\\dt"
step "\\d demo_people"
step "\\di demo_people"
step "\\exec drop table demo_people"

if [ "$keep" -eq 1 ]; then
  echo
  echo "The server and pggate keep running. Connect with:"
  echo "  ${shell[*]}"
  echo "Stop them with: PGDEV_DIR=$PGDEV_DIR scripts/devdb.sh stop"
fi
echo
echo "demo finished"
