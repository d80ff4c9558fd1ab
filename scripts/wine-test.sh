#!/usr/bin/env bash
# The Windows builds, 32-bit and 64-bit, run under Wine (wine and wine64):
# cross-builds build-win32 and build-win64 (the plugin DLL, the host runtime
# pghost.dll, pgshell.exe and the unit and host suites), checks each DLL's
# exports and imports, runs the suites, compares whole code-page tables of the
# Linux build with KERNEL32's, makes each build's ZIP package with CPack,
# unpacks it into an empty folder and drives the pgshell.exe found there
# (no --plugin: it finds pgplugin.dll beside itself) and a C++ program built
# against the package's pghost.dll against the real server, through pggate and
# straight at it, next to the Linux pgshell; then TLS straight at servers that
# take TLS logins only (SChannel in the DLL, libssl on Linux, side by side).
#
# Environment: PG_LINUX_BUILD (the Linux build folder with pggate, pgshell and
# code_page_dump; default build, built here when something is missing);
# PG_WINDOWS_ARCHES (default "win32 win64").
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
arches=(${PG_WINDOWS_ARCHES:-win32 win64})
# Private prefixes, one per build, no display, and a fixed locale. err+module
# keeps the report of a DLL that cannot be found, which -all alone would hide.
export WINEDEBUG=-all,err+module LANG=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or browser engine wanted
unset DISPLAY LC_ALL WINEPREFIX WINEARCH
export HOME=${HOME:-$work}   # Wine wants a home even when CI has none
cleanup() {
  for cluster in devdb devdb-tls devdb-expired devdb-tls19; do
    PGDEV_DIR=$work/$cluster bash scripts/devdb.sh stop >/dev/null 2>&1 || true
  done
  for arch in "${arches[@]}"; do
    WINEPREFIX=$work/prefix-$arch wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=$work/prefix-$arch wineserver -w >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# What differs between the two builds: toolchain, Wine loader, objdump, file type.
wine64_program=$(command -v wine64 || echo /usr/lib/wine/wine64)   # Debian keeps it off PATH
for arch in "${arches[@]}"; do
  case $arch in
    win32) ;;
    win64) [ -x "$wine64_program" ] || fail "no wine64 ($wine64_program): scripts/setup.sh" ;;
    *) fail "unknown Windows build $arch (win32 or win64)" ;;
  esac
done
toolchain_of() { [ "$1" = win32 ] && echo cmake/mingw-i686.cmake || echo cmake/mingw-x86_64.cmake; }
triplet_of() { [ "$1" = win32 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32; }
wine_of() { [ "$1" = win32 ] && command -v wine || echo "$wine64_program"; }
pe_type_of() {
  if [ "$1" = win32 ]; then echo 'PE32 executable (DLL).*Intel 80386'
  else echo 'PE32+ executable (DLL).*x86-64'; fi
}
# Runs a Windows program of build $arch in that build's prefix.
run_wine() {
  local arch=$1; shift
  WINEPREFIX=$work/prefix-$arch WINEARCH=$arch "$(wine_of "$arch")" "$@"
}

# The prefixes are made while the builds run.
declare -A wineboot_pids
for arch in "${arches[@]}"; do
  WINEPREFIX=$work/prefix-$arch WINEARCH=$arch "$(wine_of "$arch")" wineboot -i \
    >"$work/wineboot-$arch.log" 2>&1 &
  wineboot_pids[$arch]=$!
done

for arch in "${arches[@]}"; do
  say "building build-$arch"
  toolchain=()
  [ -f "build-$arch/CMakeCache.txt" ] ||
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$arch")")
  cmake -S . -B "build-$arch" "${toolchain[@]}" -DPG_WERROR=ON >/dev/null
  cmake --build "build-$arch" -j"$jobs" >/dev/null
done
say "building the Linux pieces in $linux"
[ -f "$linux/CMakeCache.txt" ] || cmake -S . -B "$linux" -DPG_WERROR=ON >/dev/null
cmake --build "$linux" -j"$jobs" --target pggate pgshell pgplugin code_page_dump >/dev/null

# More servers for the TLS cases, with the test suite's private CA: one
# taking TCP logins over TLS only, one whose certificate has expired, and a
# PostgreSQL 19 for direct TLS (no SSLRequest, ALPN).
certs=$work/certs
bash tests/integration/tls/make_certs.sh "$certs"
declare -A tls_ports tls_passwords
for server in tls expired tls19; do
  folder=$certs bindir=
  [ "$server" = expired ] && folder=$certs/expired-server
  [ "$server" = tls19 ] && bindir=/opt/pgmatrix/19/bin
  [ -z "$bindir" ] || [ -x "$bindir/postgres" ] || fail "no PostgreSQL 19 in $bindir (scripts/pgmatrix.sh)"
  cluster=$(env PGDEV_DIR=$work/devdb-$server PGDEV_TLS_DIR=$folder PGGATE_BIN=$root/$linux/gateway/pggate \
            ${bindir:+PG_BINDIR=$bindir} bash scripts/devdb.sh start)
  tls_ports[$server]=$(sed -n 's/^export PGDEV_PORT=//p' <<<"$cluster")
  tls_passwords[$server]=$(sed -n 's/^export PGDEV_PWPASSWORD=//p' <<<"$cluster")
done
export PGDEV_DIR=$work/devdb PGGATE_BIN=$root/$linux/gateway/pggate
eval "$(bash scripts/devdb.sh start)"
tls_ports[plain]=$PGDEV_PORT
tls_passwords[plain]=$PGDEV_PWPASSWORD
linux_shell=("$linux/shell/pgshell" --plugin "$linux/lib/pgplugin/libpgplugin.so")
connection=(--host "$PGGATE_HOST" --port "$PGGATE_PORT" --dbname "$PGDEV_DATABASE")
direct=(--host 127.0.0.1 --port "$PGDEV_PORT" --dbname "$PGDEV_DATABASE")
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
  -c "\\di wine_people*"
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
  # The table list comes in the catalog's order, which a table made again
  # changes from run to run: its rows are compared as a set.
  python3 - "$work/$name.out" <<'SORT'
import json, sys
path = sys.argv[1]
lines = open(path, encoding="utf-8").read().split("\n")
for i, line in enumerate(lines):
    if line.startswith('{"command":"\\\\dt"'):
        record = json.loads(line)
        record["rows"].sort()
        lines[i] = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
open(path, "w", encoding="utf-8").write("\n".join(lines))
SORT
  echo "$rc" >"$work/$name.rc"
}
# The Linux run $1 and the Windows run $2 wrote the same.
same() {
  local linux_name=$1 windows_name=$2 part
  for part in out err rc; do
    if ! diff -u "$work/$linux_name.$part" "$work/$windows_name.$part" >"$work/$windows_name.diff"; then
      cat "$work/$windows_name.diff"
      fail "pgshell.exe and the Linux pgshell differ ($windows_name.$part)"
    fi
  done
}
expect() {
  local name=$1 text=$2
  grep -qF -- "$text" "$work/$name.out" || {
    cat "$work/$name.out"
    fail "pgshell.exe ($name) did not print: $text"
  }
}

printf '%s\n' "$PGDEV_PWPASSWORD" >"$work/password"

for arch in "${arches[@]}"; do
  build=build-$arch
  triplet=$(triplet_of "$arch")

  # The plugin: a DLL exporting its entry point alone, undecorated, and
  # needing nothing but system libraries: KERNEL32, the C runtime, CNG
  # (bcrypt.dll: the hashes and random bytes of the password exchanges) and
  # SChannel's (Secur32.dll for TLS, CRYPT32.dll for certificates, ADVAPI32.dll
  # for the client certificate's key container).
  dll=$build/bin/pgplugin.dll
  file "$dll" | grep -q "$(pe_type_of "$arch")" || fail "$dll is no $arch DLL: $(file "$dll")"
  exports=$("$triplet-objdump" -p "$dll" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort -u)
  [ "$exports" = "ZOLTPluginMain" ] || fail "$dll exports: $exports"
  imports=$("$triplet-objdump" -p "$dll" | sed -n 's/^\tDLL Name: //p' | sort -u | tr '\n' ' ')
  [ "$imports" = "ADVAPI32.dll CRYPT32.dll KERNEL32.dll Secur32.dll bcrypt.dll msvcrt.dll " ] ||
    fail "$dll imports: $imports"
  say "$arch: $(file -b "$dll" | cut -d, -f1), exports $exports, imports $imports"

  wait "${wineboot_pids[$arch]}" || fail "wineboot ($arch) failed: $(cat "$work/wineboot-$arch.log")"

  say "$arch: unit and host suites under Wine"
  # The suites see none of the server's settings (the runtime reads them).
  WINEPREFIX=$work/prefix-$arch WINEARCH=$arch \
    env -u PGGATE_HOST -u PGGATE_PORT -u PGHOST -u PGPORT -u PGDATABASE -u PGUSER -u PGPASSWORD \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300

  say "$arch: code-page tables, the Linux build against KERNEL32"
  run_wine "$arch" "$build/tests/unit/platform/code_page_dump.exe" >"$work/kernel32-tables-$arch.txt"
  report=$build/code-page-differences.txt
  if ! "$linux/tests/unit/platform/code_page_dump" --compare "$work/kernel32-tables-$arch.txt" >"$report"; then
    cat "$report"
    fail "code-page tables ($arch) differ in ways not named (report in $report)"
  fi
  tail -n 1 "$report"

  say "$arch: the ZIP package, unpacked into an empty folder"
  (cd "$build" && cpack -G ZIP >/dev/null)
  zip=$build/pgplugin-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-$arch.zip
  [ -f "$zip" ] || fail "cpack made no $zip"
  unpacked=$work/unpacked-$arch
  mkdir "$unpacked"
  (cd "$unpacked" && unzip -q "$root/$zip")
  top=$(echo "$unpacked"/*)
  for f in bin/pgshell.exe bin/pgplugin.dll bin/pghost.dll lib/libpghost.dll.a include/pghost/pghost.h \
           doc/windows.md doc/copyright doc/licenses/gcc-runtime.txt doc/licenses/mingw-w64-runtime.txt; do
    [ -f "$top/$f" ] || fail "the $arch package lacks $f"
  done
  windows_shell=(run_wine "$arch" "$top/bin/pgshell.exe")

  # Each Windows run comes right after the Linux run it is held to: the table
  # list follows the catalog's order, which a table made again may change.
  say "$arch: the unpacked pgshell.exe (no --plugin) against PostgreSQL through pggate"
  w=windows-$arch
  for which in linux windows; do
    name=$which-$arch
    [ "$which" = linux ] && name=linux
    run_shell "$which" "$name-session" "${connection[@]}" --user pgwine --json "${session[@]}"
    run_shell "$which" "$name-error" "${connection[@]}" --user pgwine --json \
      -c "select * from wine_missing"
    input=$work/password run_shell "$which" "$name-password" "${connection[@]}" \
      --user "$PGDEV_PWUSER" --password-stdin --json -c "select current_user::text as who"
    run_shell "$which" "$name-refused" --host 127.0.0.1 --port 1 --dbname "$PGDEV_DATABASE" \
      --user pgwine --json -c "select 1"
  done
  same linux-session "$w-session"
  same linux-error "$w-error"
  same linux-password "$w-password"
  same linux-refused "$w-refused"
  [ "$(cat "$work/$w-session.rc")" = 0 ] || fail "the session failed: $(cat "$work/$w-session.err")"
  [ "$(grep -c '"ok":true' "$work/$w-session.out")" = "$(( ${#session[@]} / 2 ))" ] ||
    fail "not every command of the session succeeded"
  expect "$w-session" '"rows":[[1,"Ada Lovelace","1815-12-10",true,"2024-05-01 09:30:00",-3,"09:30:05"],[2,"Alan O'"'"'Brien","1912-06-23",false,null,7,null],[3,"Zoë 日本語","2000-02-29",true,null,0,"23:59:59"]]'
  expect "$w-session" '"rows":[[1,"Ada Lovelace",true],[2,"Alan Turing",true],[3,"Zoë 日本語",true]]'
  expect "$w-session" '"wine_people"'
  expect "$w-session" '"wine_people_name"'
  expect "$w-password" '"rows":[["pgdev_pw"]]'
  [ "$(cat "$work/$w-error.rc")" != 0 ] || fail "a failed select left pgshell.exe successful"
  expect "$w-error" '"ok":false'
  expect "$w-refused" '{"command":"connect","ok":false,"errorCode":1'

  # The same session straight at the server's own port: the plugin speaks
  # protocol 3.0 there, and the password role logs in with SCRAM over CNG (bcrypt.dll).
  say "$arch: the unpacked pgshell.exe straight at the server (protocol 3.0, SCRAM)"
  for which in linux windows; do
    name=$which-$arch
    [ "$which" = linux ] && name=linux
    run_shell "$which" "$name-direct-session" "${direct[@]}" --user pgwine --json "${session[@]}"
    input=$work/password run_shell "$which" "$name-direct-password" "${direct[@]}" \
      --user "$PGDEV_PWUSER" --password-stdin --json -c "select current_user::text as who"
  done
  same linux-direct-session "$w-direct-session"
  same linux-direct-password "$w-direct-password"
  diff -u "$work/$w-session.out" "$work/$w-direct-session.out" ||
    fail "the direct path's session differs from the one through pggate"
  expect "$w-direct-password" '"rows":[["pgdev_pw"]]'

  # $PGPLUGIN_PATH still names the plugin before the one beside the program.
  PGPLUGIN_PATH='C:\nowhere\pgplugin.dll' run_shell windows "$w-override" "${connection[@]}" \
    --user pgwine -c "select 1"
  grep -qF 'C:\nowhere\pgplugin.dll' "$work/$w-override.err" ||
    fail "PGPLUGIN_PATH was not used: $(cat "$work/$w-override.err")"
  # The build tree has the package's layout: its pgshell.exe needs no option either.
  windows_shell=(run_wine "$arch" "$build/bin/pgshell.exe")
  run_shell windows "$w-build-tree" "${connection[@]}" --user pgwine -At -c "select 6 * 7"
  [ "$(cat "$work/$w-build-tree.out")" = 42 ] ||
    fail "$build/bin/pgshell.exe: $(cat "$work/$w-build-tree.out" "$work/$w-build-tree.err")"

  # A C++ program of the guide built against the package's header and import
  # library, run beside pghost.dll, which finds pgplugin.dll beside itself.
  say "$arch: a C++ program on the package's pghost.dll"
  "$triplet-g++-posix" -std=c++17 -I"$top/include" examples/guide_example.cpp "$top/lib/libpghost.dll.a" \
    -static -o "$top/bin/guide_example.exe"
  out=$(PGGATE_HOST=$PGGATE_HOST PGGATE_PORT=$PGGATE_PORT PGDATABASE=$PGDEV_DATABASE PGUSER=pgwine \
        run_wine "$arch" "$top/bin/guide_example.exe" | tr -d '\r') || fail "guide_example.exe failed: $out"
  [ "$out" = "$(printf "1 Ada\n2 Alan O'Brien")" ] || fail "guide_example.exe printed: $out"
  say "$arch: pgshell.exe from the package: connect, typed select, insert, edit, schema browsing, SCRAM login, errors: as on Linux, through pggate and direct; pghost.dll for C++ programs"

  # TLS straight at the servers: each case as `name|server|login|host|settings`,
  # login pw (SCRAM, the password on standard input) or cert (no password).
  say "$arch: TLS straight at the server, pgshell.exe (SChannel) beside the Linux pgshell (libssl)"
  windows_shell=(run_wine "$arch" "$top/bin/pgshell.exe")
  ca="PGSSLROOTCERT=$certs/ca.crt"
  rsa_login="PGSSLCERT=$certs/client-rsa.crt PGSSLKEY=$certs/client-rsa.key"
  # Run by both, their output, errors and exit codes compared byte for byte.
  tls_same=(
    "verify-full|tls|pw|localhost|PGSSLMODE=verify-full $ca"
    "channel-binding|tls|pw|localhost|PGSSLMODE=verify-full $ca PGCHANNELBINDING=require"
    "prefer|tls|pw|localhost|"
    "require-no-root|tls|pw|127.0.0.1|PGSSLMODE=require"
    "cert-login|tls|cert|localhost|PGSSLMODE=verify-full $ca $rsa_login"
    "wrong-ca|tls|pw|localhost|PGSSLMODE=verify-full PGSSLROOTCERT=$certs/other-ca.crt"
    "system-roots|tls|pw|localhost|PGSSLROOTCERT=system"
    "wrong-host|tls|pw|127.0.0.1|PGSSLMODE=verify-full $ca"
    "expired|expired|pw|localhost|PGSSLMODE=verify-ca $ca"
    "expired-unchecked|expired|pw|localhost|PGSSLMODE=require"
    "require-plain|plain|pw|localhost|PGSSLMODE=require"
    "binding-plain|plain|pw|localhost|PGCHANNELBINDING=require"
    "direct|tls19|pw|localhost|PGSSLMODE=verify-full $ca PGSSLNEGOTIATION=direct"
  )
  # Where the DLL's TLS differs: what Wine's SChannel or this build cannot do,
  # each with the text pgshell.exe must print (on standard output or error).
  tls_windows=(
    "version|tls|pw|localhost|PGSSLMODE=verify-full $ca|TLSv1.2|pgdev_pw"
    "tls13-only|tls|pw|localhost|PGSSLMODE=verify-full $ca PGSSLMINPROTOCOLVERSION=TLSv1.3|the server chose TLSv1.2, outside ssl_min_protocol_version and ssl_max_protocol_version"
    "ec-client-key|tls|cert|localhost|PGSSLMODE=verify-full $ca PGSSLCERT=$certs/client.crt PGSSLKEY=$certs/client.key|only RSA keys can be used for a client certificate by this build's TLS (Windows SChannel)"
    "encrypted-key|tls|cert|localhost|PGSSLMODE=verify-full $ca PGSSLCERT=$certs/client.crt PGSSLKEY=$certs/client-locked.key|an encrypted key (sslpassword) cannot be used by this build's TLS (Windows SChannel)"
    "cert-mode-require|tls|cert|localhost|PGSSLMODE=verify-full $ca $rsa_login PGSSLCERTMODE=require|sslcertmode=require cannot be checked: this system's TLS does not tell whether the server requested an SSL certificate"
    "cert-mismatch|tls|cert|localhost|PGSSLMODE=verify-full $ca PGSSLCERT=$certs/client.crt PGSSLKEY=$certs/client-rsa.key|certificate does not match private key file \"$certs/client-rsa.key\": key values mismatch"
    "revocation-list|tls|pw|localhost|PGSSLMODE=verify-full $ca PGSSLCRL=$certs/ca.crt|certificate revocation lists (sslcrl, sslcrldir, or a root.crl file) cannot be checked by this build's TLS (Windows SChannel)"
  )
  tls_run() {   # tls_run linux|windows NAME SERVER LOGIN HOST SETTINGS
    local which=$1 name=$2 server=$3 login=$4 host=$5 settings=$6 user=pgdev_cert in=/dev/null
    local query="select ssl, current_user::text from pg_stat_ssl where pid = pg_backend_pid()"
    [[ $name == *-tls-version ]] && query="select version, current_user::text from pg_stat_ssl where pid = pg_backend_pid()"
    local args=(--host "$host" --port "${tls_ports[$server]}" --dbname "$PGDEV_DATABASE" -At -c "$query")
    if [ "$login" = pw ]; then
      user=$PGDEV_PWUSER
      in=$work/tls-password-$server
      printf '%s\n' "${tls_passwords[$server]}" >"$in"
      args+=(--password-stdin)
    fi
    # An empty home and application-data folder: no default certificate file counts.
    (export HOME=$work/tls-home APPDATA='C:\nowhere' $settings
     input=$in run_shell "$which" "$name" --user "$user" "${args[@]}")
  }
  mkdir -p "$work/tls-home"
  for row in "${tls_same[@]}"; do
    IFS='|' read -r name server login host settings <<<"$row"
    tls_run linux "linux-tls-$name" "$server" "$login" "$host" "$settings"
    tls_run windows "$w-tls-$name" "$server" "$login" "$host" "$settings"
    same "linux-tls-$name" "$w-tls-$name"
  done
  for name in verify-full channel-binding prefer require-no-root cert-login expired-unchecked direct; do
    grep -qx 't|pgdev_\(pw\|cert\)' "$work/$w-tls-$name.out" ||
      fail "TLS case $name did not log in over TLS: $(cat "$work/$w-tls-$name.out" "$work/$w-tls-$name.err")"
  done
  for row in "${tls_windows[@]}"; do
    IFS='|' read -r name server login host settings text <<<"$row"
    tls_run windows "$w-tls-$name" "$server" "$login" "$host" "$settings"
    grep -qF -- "$text" "$work/$w-tls-$name.out" "$work/$w-tls-$name.err" ||
      fail "TLS case $name: pgshell.exe did not print: $text ($(cat "$work/$w-tls-$name.out" "$work/$w-tls-$name.err"))"
  done
  # Each client key went into a container of its own and left with its connection.
  run_wine "$arch" reg query 'HKCU\Software\Wine\Crypto\RSA' /s 2>/dev/null | grep -q pgplugin &&
    fail "a client key container was left behind"
  say "$arch: TLS as on Linux in ${#tls_same[@]} cases (verify-full, channel binding, cert login, refusals); ${#tls_windows[@]} particular to the DLL (TLS 1.2 at most under Wine, the refusals)"
done
say "Windows stage took $(( $(date +%s) - started )) s"
