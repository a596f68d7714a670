# Cross build for 64-bit Windows (10 and later) with Debian's mingw-w64,
# package g++-mingw-w64-x86-64, in its POSIX threads flavour; the programs
# and the unit tests run here under wine (tests/windows.sh builds and runs
# them all):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#         -DCMAKE_BUILD_TYPE=Release
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tovrin_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tovrin_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tovrin_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${tovrin_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tovrin_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and tests built here run under wine (Debian's wine and wine64),
# through cmake/wine-run.sh, in a wine prefix of the build's own, so that
# nothing depends on ~/.wine.
find_program(TOVRIN_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
