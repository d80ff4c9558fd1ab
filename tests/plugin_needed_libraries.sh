#!/bin/sh
# The plugin's undefined symbols come from the C and C++ runtimes, libcrypt
# (the 1.0 crypt password), libcrypto (md5 and SCRAM on the 3.0 path) and
# libssl (TLS on the 3.0 path): every library it needs is one of those, none
# of the host's.
set -eu
needed=$(objdump -p "$1" | awk '/NEEDED/ {print $2}')
[ -n "$needed" ] || { echo "no NEEDED entries in $1"; exit 1; }
status=0
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|libcrypt.so.*|libcrypto.so.*|libssl.so.*|ld-linux*) ;;
    libasan.so.*|libubsan.so.*) ;;   # the sanitizer runtimes of a sanitizer build
    *) echo "the plugin needs $lib"; status=1 ;;
  esac
done
exit $status
