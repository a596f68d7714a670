# The Debian package: `cpack -G DEB` (or plain `cpack`) in the build directory
# makes tovrin_VERSION_ARCH.deb from the install rules, with the programs in
# /usr/bin. Debian's layout of the documents is laid by debian-layout.cmake.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs are stripped by debian-layout.cmake, as Debian strips them.
set(CPACK_TOVRIN_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-layout.cmake)

set(TOVRIN_PACKAGE_MAINTAINER "Tovrin maintainers <tovrin@packages.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVRIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian revision 1 of the upstream version: the package is not native, so
# the upstream CHANGELOG.md stays as it is, as changelog.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the synopsis; CPack lays out the rest as Debian's
# extended description (an empty line parts two paragraphs).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "last-caller banner for a PCBoard 14.5 board under a DOS emulator
tovrin reads the newest entry of a PCBoard 14.5 board's caller log and
rewrites the board's login security display files as the sysop's template
followed by a colour-coded three-line banner about the last caller.
tovrin-setup is the full-screen utility that writes its configuration,
from the sysop's answers or from the board's PCBOARD.DAT.

tovrin-watch runs tovrin after every call: it watches the caller log
and TOVRIN.CFG, and checks the board at start. Its systemd units,
tovrin-watch@.service (and tovrin@.path with tovrin@.service), are in
/usr/lib/systemd/system; the settings of two nodes for them are in
/usr/share/doc/tovrin/examples.

All are native Linux programs for boards that run inside DOSBox or
dosemu2: they read and write the board's own files byte for byte, with
DOS drive letters mapped to Linux directories through the environment.")
# The run-time dependencies are what dpkg-shlibdeps finds the programs
# linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian's name of the target architecture. A native build asks dpkg (CPack's
# default); a cross build names its target by the GNU triplet of its compiler.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE deb_arch_status)
  if(NOT deb_arch_status EQUAL 0 OR NOT deb_arch)
    message(FATAL_ERROR "dpkg-architecture knows no Debian name for ${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
  # The dependencies of a cross build are worked out by cross-depends.cmake.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cross-depends.cmake)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
                  OUTPUT_VARIABLE target_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(target_libc "${target_libc}" REALPATH)
  get_filename_component(CPACK_TOVRIN_CROSS_LIBDIR "${target_libc}" DIRECTORY)
  set(CPACK_TOVRIN_BINARY_DIR ${CMAKE_BINARY_DIR})
  set(CPACK_TOVRIN_PROGRAMS)
  foreach(program tovrin tovrin-setup tovrin-watch)
    get_target_property(dir ${program} RUNTIME_OUTPUT_DIRECTORY)
    list(APPEND CPACK_TOVRIN_PROGRAMS ${dir}/${program})
  endforeach()
endif()

include(CPack)
