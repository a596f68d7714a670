#!/usr/bin/env bash
# Builds the Windows programs (x86-64, Windows 10 and later) and their tests
# with Debian's mingw-w64 in build-windows/, the zip for Windows with them,
# and runs the tests under wine: the unit tests, the end-to-end suites that
# hold on every host, the console's and the watcher's, and the check of the
# zip. tests/run.sh runs it after the Linux tests; it installs what it needs
# (tests/install-packages.sh).
#
#   tests/windows.sh
#
# Everything wine keeps for the tests is in the build's own wine prefix,
# build-windows/wine, so a run never depends on ~/.wine. Its wine server is
# persistent for the time of the tests and warmed up once with its output
# out of the way (wine's background processes would otherwise hold the
# tests' pipes); it is ended when the tests are done.
set -euo pipefail
cd "$(dirname "$0")/.."

# mingw-w64's C++ compiler, wine for 64-bit programs, GoogleTest's sources
# for a GoogleTest of Windows' own, groff for the manual pages as text, tmux
# for the console's tests.
tests/install-packages.sh cmake make python3 g++-mingw-w64-x86-64 wine wine64 googletest \
  groff-base tmux

# One job per core, as tests/run.sh.
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"

build=build-windows
started=$(date +%s)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTOVRIN_TESTS=ON
cmake --build "$build"
cmake --build "$build" --target windows-zip
built=$(date +%s)

prefix="$PWD/$build/wine"
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=$(command -v wineserver)
end_wine() { WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true; }
trap end_wine EXIT
# The first program makes the prefix, starts the persistent server and
# warms it (cmake/wine-run.sh).
cmake/wine-run.sh "$prefix" cmd /c exit >/dev/null 2>&1 </dev/null || true

status=0
ctest --test-dir "$build" --output-on-failure || status=$?
echo "windows: built in $((built - started)) s, tested in $(($(date +%s) - built)) s"
exit "$status"
