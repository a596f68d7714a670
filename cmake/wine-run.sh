#!/bin/sh
# Runs a Windows program under wine, in a wine prefix of its own:
#
#   cmake/wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#
# The build's tool chain file makes this the emulator of every program it
# runs (the test discovery, ctest) with PREFIX in the build directory, so a
# run never depends on ~/.wine. The first use makes the prefix, its output
# out of the way; the wine server is persistent (-p), so that later runs
# start at once and wine's own background processes, started then, hold
# no test's pipes. tests/windows.sh ends that server when its tests are done.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM [ARGUMENT...]" >&2; exit 2; }
prefix=$1
shift

export WINEPREFIX="$prefix"
# No messages of wine's own among the program's, no dialogs offering
# Mono or Gecko, and no menu entries for the desktop.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"

# Debian's wine wrapper asks for the 32-bit wine, which 64-bit programs do
# not need; its 64-bit loader runs them directly.
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=$(command -v wineserver)
export WINELOADER="$loader" WINESERVER="$server"

mkdir -p "$prefix"
(
  flock 9
  # A server that this call starts is persistent (-p) and gets its first
  # program, which starts wine's background processes, with /dev/null for
  # output; one that runs already refuses to start again.
  # (None of them may keep the lock's descriptor, 9.)
  if "$server" -p >/dev/null 2>&1 </dev/null 9>&-; then
    if [ ! -f "$prefix/system.reg" ]; then
      "$loader" wineboot --init >/dev/null 2>&1 </dev/null 9>&- || true
    fi
    "$loader" cmd /c exit >/dev/null 2>&1 </dev/null 9>&- || true
  fi
) 9>"$prefix.lock"
exec "$loader" "$@"
