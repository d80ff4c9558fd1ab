#!/bin/sh
# refused_include.sh HEADER COMPILER ARGS...: passes when HEADER exists in the
# source tree and the compile of a source that includes it stops at "No such
# file". A header that is gone would be "No such file" too, and prove nothing.
header=$1
shift
if [ ! -f "$header" ]; then
  echo "$header does not exist: the case proves nothing"
  exit 1
fi
output=$("$@" 2>&1)
if ! printf '%s\n' "$output" | grep -q 'No such file'; then
  echo "the include of $header was not refused:"
  printf '%s\n' "$output"
  exit 1
fi
