# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE). In a cross
# build CPack's own dpkg-shlibdeps run cannot name the dependencies: it looks
# for the target's libraries in the build machine's library directories, and
# the libraries it would find in Debian's cross tool chain belong to packages
# such as libgcc-s1-arm64-cross, whose shlibs files name "libc6:arm64" or the
# cross package itself. So dpkg-shlibdeps is run here on the built programs
# with the tool chain's libraries, and its answer is put in the target's own
# package names: libc6:arm64 becomes libc6, libgcc-s1-arm64-cross libgcc-s1.
# (The tool chain's libc has no symbols file, only a shlibs file, so libc6
# is asked for at the tool chain's version.)
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_TOVRIN_CROSS_LIBDIR)
  return()
endif()

set(work "${CPACK_TOVRIN_BINARY_DIR}/cross-shlibdeps")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(
  COMMAND dpkg-shlibdeps -O -l${CPACK_TOVRIN_CROSS_LIBDIR} ${CPACK_TOVRIN_PROGRAMS}
  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE found ERROR_VARIABLE errors
  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "cross-depends: dpkg-shlibdeps failed: ${errors}")
endif()
set(depends "${CMAKE_MATCH_1}")
set(arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
string(REPLACE "-${arch}-cross" "" depends "${depends}")
string(REPLACE ":${arch}" "" depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
