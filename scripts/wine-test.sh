#!/usr/bin/env bash
# The 32-bit Windows build, run under Wine: cross-builds build-win32 (the
# plugin DLL, the host runtime, pgshell.exe and the unit and host suites),
# checks the DLL's exports and imports, runs the suites, compares whole
# code-page tables of the Linux build with KERNEL32's, and drives pgshell.exe
# against the real server through pggate, next to the Linux pgshell.
#
# Environment: PG_LINUX_BUILD (the Linux build folder with pggate, pgshell and
# code_page_dump; default build, built here when something is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
linux=${PG_LINUX_BUILD:-build}
started=$(date +%s)

bash scripts/setup.sh

fail() { echo "wine-test: $*" >&2; exit 1; }
say() { echo "wine-test: $*"; }

work=$(mktemp -d /tmp/pgwine.XXXXXX)
# A private 32-bit prefix, no display, and a fixed locale. err+module keeps
# the report of a DLL that cannot be found, which -all alone would hide.
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all,err+module LANG=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or browser engine wanted
unset DISPLAY LC_ALL
export HOME=${HOME:-$work}   # Wine wants a home even when CI has none
cleanup() {
  PGDEV_DIR=$work/devdb bash scripts/devdb.sh stop >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The prefix is made while the build runs.
wineboot -i >"$work/wineboot.log" 2>&1 &
wineboot_pid=$!

say "building build-win32"
toolchain=()
[ -f build-win32/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
cmake -S . -B build-win32 "${toolchain[@]}" -DPG_WERROR=ON >/dev/null
cmake --build build-win32 -j"$jobs" >/dev/null
say "building the Linux pieces in $linux"
[ -f "$linux/CMakeCache.txt" ] || cmake -S . -B "$linux" -DPG_WERROR=ON >/dev/null
cmake --build "$linux" -j"$jobs" --target pggate pgshell pgplugin code_page_dump >/dev/null

# The plugin: a 32-bit DLL exporting its entry point alone, undecorated,
# and needing nothing but KERNEL32, the C runtime and the system's CNG
# (bcrypt.dll: the hashes and random bytes of the password exchanges).
dll=build-win32/pgplugin.dll
file "$dll" | grep -q 'PE32 executable (DLL).*Intel 80386' || fail "$dll is no 32-bit DLL: $(file "$dll")"
exports=$(i686-w64-mingw32-objdump -p "$dll" |
          sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort -u)
[ "$exports" = "ZOLTPluginMain" ] || fail "$dll exports: $exports"
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\tDLL Name: //p' | sort -u | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll bcrypt.dll msvcrt.dll " ] || fail "$dll imports: $imports"
say "$(file -b "$dll" | cut -d, -f1), exports $exports, imports $imports"

wait "$wineboot_pid" || fail "wineboot failed: $(cat "$work/wineboot.log")"

say "unit and host suites under Wine"
ctest --test-dir build-win32 --output-on-failure -j"$jobs" --timeout 300

say "code-page tables: the Linux build against KERNEL32"
wine build-win32/tests/unit/platform/code_page_dump.exe >"$work/kernel32-tables.txt"
report=build-win32/code-page-differences.txt
if ! "$linux/tests/unit/platform/code_page_dump" --compare "$work/kernel32-tables.txt" >"$report"; then
  cat "$report"
  fail "code-page tables differ in ways not named (report in $report)"
fi
tail -n 1 "$report"

say "pgshell.exe against PostgreSQL through pggate"
export PGDEV_DIR=$work/devdb PGGATE_BIN=$root/$linux/gateway/pggate
eval "$(bash scripts/devdb.sh start)"
plugin=$(winepath -w "$dll")
linux_shell=("$linux/shell/pgshell" --plugin "$linux/lib/pgplugin/libpgplugin.so")
windows_shell=(wine build-win32/shell/pgshell.exe --plugin "$plugin")
connection=(--host "$PGGATE_HOST" --port "$PGGATE_PORT" --dbname "$PGDEV_DATABASE")

# The session runs as a role of its own, so the index list shows its indexes only.
"${linux_shell[@]}" "${connection[@]}" --user "$PGDEV_SUPERUSER" \
  -c "\\exec create role pgwine login" -c "\\exec grant create on schema public to pgwine" >/dev/null

session=(
  -c "\\exec drop table if exists wine_people"
  -c "\\exec create table wine_people (id integer primary key, name text, born date, active boolean, seen timestamp, rank smallint, at time)"
  -c "\\exec create index wine_people_name on wine_people (name)"
  -c "\\insert wine_people id:integer=1 name:text='Ada Lovelace' born:date=1815-12-10 active:boolean=true seen:timestamp='2024-05-01 09:30:00' rank:smallint=-3 at:time=09:30:05"
  -c "\\insert wine_people id:integer=2 name:text='Alan O''Brien' born:date=1912-06-23 active:boolean=false seen:timestamp=\\N rank:smallint=7 at:time=\\N"
  -c "\\insert wine_people id:integer=3 name:text='Zoë 日本語' born:date=2000-02-29 active:boolean=true seen:timestamp=\\N rank:smallint=0 at:time=23:59:59"
  -c "select id, name, born, active, seen, rank, at from wine_people order by id"
  -c "\\edit 1 name='Alan Turing' active=true"
  -c "\\exec COMMIT"
  -c "select id, name, active from wine_people order by id"
  -c "\\dt"
  -c "\\d wine_people"
  -c "\\di wine_people"
  -c "\\dT"
  -c "\\exec drop table wine_people"
)
# Runs one pgshell (linux or windows) with the rest as arguments and standard
# input from $input (default none); standard output, error and the exit code
# go to $work/<name>.out, .err and .rc, with Windows line ends made plain.
run_shell() {
  local which=$1 name=$2; shift 2
  local -n program=${which}_shell
  local rc=0
  "${program[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err" <"${input:-/dev/null}" || rc=$?
  # A toast table's index is named by the table's object id, new in each run.
  sed -i -e 's/\r$//' -e 's/pg_toast_[0-9]*_index/pg_toast_N_index/' "$work/$name.out" "$work/$name.err"
  echo "$rc" >"$work/$name.rc"
}
same() {
  local name=$1 part
  for part in out err rc; do
    if ! diff -u "$work/linux-$name.$part" "$work/windows-$name.$part" >"$work/$name.diff"; then
      cat "$work/$name.diff"
      fail "pgshell.exe and the Linux pgshell differ ($name.$part)"
    fi
  done
}
expect() {
  local name=$1 text=$2
  grep -qF -- "$text" "$work/windows-$name.out" || {
    cat "$work/windows-$name.out"
    fail "pgshell.exe ($name) did not print: $text"
  }
}

printf '%s\n' "$PGDEV_PWPASSWORD" >"$work/password"
for which in linux windows; do
  run_shell "$which" "$which-session" "${connection[@]}" --user pgwine --json "${session[@]}"
  run_shell "$which" "$which-error" "${connection[@]}" --user pgwine --json \
    -c "select * from wine_missing"
  input=$work/password run_shell "$which" "$which-password" "${connection[@]}" \
    --user "$PGDEV_PWUSER" --password-stdin --json -c "select current_user::text as who"
  run_shell "$which" "$which-refused" --host 127.0.0.1 --port 1 --dbname "$PGDEV_DATABASE" \
    --user pgwine --json -c "select 1"
done

same session
same error
same password
same refused
[ "$(cat "$work/windows-session.rc")" = 0 ] || fail "the session failed: $(cat "$work/windows-session.err")"
[ "$(grep -c '"ok":true' "$work/windows-session.out")" = "$(( ${#session[@]} / 2 ))" ] ||
  fail "not every command of the session succeeded"
expect session '"rows":[[1,"Ada Lovelace","1815-12-10",true,"2024-05-01 09:30:00",-3,"09:30:05"],[2,"Alan O'"'"'Brien","1912-06-23",false,null,7,null],[3,"Zoë 日本語","2000-02-29",true,null,0,"23:59:59"]]'
expect session '"rows":[[1,"Ada Lovelace",true],[2,"Alan Turing",true],[3,"Zoë 日本語",true]]'
expect session '"wine_people"'
expect session '"wine_people_name"'
expect password '"rows":[["pgdev_pw"]]'
[ "$(cat "$work/windows-error.rc")" != 0 ] || fail "a failed select left pgshell.exe successful"
expect error '"ok":false'
expect refused '{"command":"connect","ok":false,"errorCode":1'

# The same session straight at the server's own port: the plugin speaks protocol
# 3.0 there, and the password role logs in with SCRAM over CNG (bcrypt.dll).
say "pgshell.exe straight at the server (protocol 3.0)"
direct=(--host 127.0.0.1 --port "$PGDEV_PORT" --dbname "$PGDEV_DATABASE")
for which in linux windows; do
  run_shell "$which" "$which-direct-session" "${direct[@]}" --user pgwine --json "${session[@]}"
  input=$work/password run_shell "$which" "$which-direct-password" "${direct[@]}" \
    --user "$PGDEV_PWUSER" --password-stdin --json -c "select current_user::text as who"
done
same direct-session
same direct-password
diff -u "$work/windows-session.out" "$work/windows-direct-session.out" ||
  fail "the direct path's session differs from the one through pggate"
expect direct-password '"rows":[["pgdev_pw"]]'

say "pgshell.exe: connect, typed select, insert, edit, schema browsing, password login, errors: as on Linux, through pggate and direct"
say "Windows stage took $(( $(date +%s) - started )) s"
