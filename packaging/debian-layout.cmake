# Run by CPack after it has installed the files into its staging directory and
# before it packs them, to give the Debian package Debian's layout of the
# documents, which `cmake --install` keeps plain for a copy under /usr/local:
#  - the programs stripped as Debian's dh_strip strips them: the symbols and
#    the compiler's .comment and .note sections go;
#  - manual pages and the larger documents gzipped (gzip -9n: the same sources
#    give the same bytes);
#  - the upstream change log as changelog.gz, beside changelog.Debian.gz, the
#    package's own change log in Debian's format, dated like the release;
#  - lintian's overrides for what does not apply to a package made outside
#    Debian's archive.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/tovrin")
if(NOT EXISTS "${doc}/CHANGELOG.md")
  message(FATAL_ERROR "debian-layout: nothing installed under ${doc}")
endif()

# The release heading of this version: "## 1.0.0 (2026-12-22)".
file(STRINGS "${doc}/CHANGELOG.md" heading
     REGEX "^## ${CPACK_PACKAGE_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)$" LIMIT_COUNT 1)
if(heading MATCHES "\\(([0-9-]+)\\)")
  execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1} 12:00" OUTPUT_VARIABLE released
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
else()
  # A version not released yet: dated now (or SOURCE_DATE_EPOCH).
  message(WARNING "debian-layout: CHANGELOG.md has no dated heading for ${CPACK_PACKAGE_VERSION}")
  string(TIMESTAMP released "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(WRITE "${doc}/changelog.Debian"
     "tovrin (${version}) unstable; urgency=medium\n\n"
     "  * Package of release ${CPACK_PACKAGE_VERSION}, built with CPack; its changes are\n"
     "    in changelog.gz.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${released}\n")

foreach(program tovrin tovrin-setup tovrin-watch)
  execute_process(COMMAND ${CPACK_TOVRIN_STRIP} --remove-section=.comment --remove-section=.note
                          "${root}/bin/${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(RENAME "${doc}/CHANGELOG.md" "${doc}/changelog")
file(GLOB pages "${root}/share/man/man1/*.1")
foreach(file IN LISTS pages ITEMS "${doc}/changelog" "${doc}/changelog.Debian" "${doc}/README.md")
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# One entry in the package's change log and no bug closed: lintian asks the
# first upload to Debian's archive to close its "intent to package" bug, and
# this package is not uploaded there.
file(WRITE "${root}/share/lintian/overrides/tovrin"
     "# Not uploaded to Debian's archive: there is no ITP bug to close.\n"
     "tovrin: initial-upload-closes-no-bugs\n")
