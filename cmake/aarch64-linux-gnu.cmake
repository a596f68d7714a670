# Cross build for 64-bit ARM Linux (Raspberry Pi 3, 4 and 5 under a 64-bit
# OS) with Debian's cross compiler, package g++-aarch64-linux-gnu:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DTOVRIN_TESTS=OFF
#
# The tests are not cross built: GoogleTest's arm64 library is not part of
# the cross tool chain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(tovrin_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${tovrin_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${tovrin_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${tovrin_triplet})

# Headers and libraries come from the cross tool chain's root only; tools
# run during the build are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${tovrin_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
