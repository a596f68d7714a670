#!/usr/bin/env bash
# Builds Tovrin with its tests in build/ and runs every test, then the
# programs for Windows and their tests under wine (tests/windows.sh, in
# build-windows/), after installing the Debian packages the builds and the
# tests need (see tests/install-packages.sh: nothing is installed when all
# are there). This is the README's test command, and CI runs it as it is.
#
#   tests/run.sh
#
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the jobs of the
# build and of the tests (by default one per core); CI=true makes warnings
# errors.
set -euo pipefail
cd "$(dirname "$0")/.."

# The compiler, CMake and GoogleTest for the build; pyte reads the screen of
# the terminal tests, tmux runs the setup on a terminal, dosbox runs the
# board of the emulator test; the durability tests
# make ext4, xfs and btrfs images (e2fsprogs, xfsprogs, btrfs-progs), a FAT
# board mounted through FUSE (dosfstools, fusefat), ACLs and extended
# attributes (acl, attr), and use losetup and mount (util-linux, mount).
tests/install-packages.sh cmake g++ make libgtest-dev libgmock-dev python3 python3-pyte \
  tmux dosbox e2fsprogs xfsprogs btrfs-progs dosfstools fusefat acl attr util-linux mount

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTOVRIN_TESTS=ON
cmake --build build
ctest --test-dir build --output-on-failure

# The same programs for Windows, built with mingw-w64, tested under wine.
tests/windows.sh
