#!/bin/sh
# Runs a GoogleTest program under wine for CTest, as cmake/wine-run.sh does,
# and starts it again (twice at most) when wine did not start it at all:
# now and then, on a loaded machine, wine ends with a status other than 0
# and nothing written, which a GoogleTest program never does (gtest_main
# writes its first line before any test runs). What the program wrote goes
# on to standard output and standard error once it has ended.
#
#   cmake/wine-gtest.sh PREFIX PROGRAM [ARGUMENT...]
set -u
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM [ARGUMENT...]" >&2; exit 2; }
here=$(dirname "$0")
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2 3; do
  "$here/wine-run.sh" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    break
  fi
done
cat "$out"
cat "$err" >&2
exit "$status"
