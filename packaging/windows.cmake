# The zip of Tovrin for Windows, made by the Windows build's target
# windows-zip (tests/windows.sh builds it):
# tovrin-VERSION-windows-x86_64.zip in the build directory, with the two
# programs, the watcher where the build has it, the README and the manual
# pages for Windows, the copyright notes and the demo board
# (packaging/windows-zip.py).
find_program(TOVRIN_ZIP_PYTHON3 python3 HINTS /usr/bin REQUIRED)

set(tovrin_zip ${CMAKE_BINARY_DIR}/tovrin-${PROJECT_VERSION}-windows-x86_64.zip)
file(GLOB_RECURSE tovrin_zip_demo ${PROJECT_SOURCE_DIR}/demo/*)
set(tovrin_zip_targets tovrin tovrin-setup)
if(TARGET tovrin-watch)
  list(APPEND tovrin_zip_targets tovrin-watch)
endif()
set(tovrin_zip_programs)
foreach(target ${tovrin_zip_targets})
  list(APPEND tovrin_zip_programs $<TARGET_FILE:${target}>)
endforeach()
add_custom_command(
  OUTPUT ${tovrin_zip}
  COMMAND ${TOVRIN_ZIP_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/windows-zip.py ${tovrin_zip}
          ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR} ${tovrin_zip_programs}
  DEPENDS ${tovrin_zip_targets} ${PROJECT_SOURCE_DIR}/packaging/windows-zip.py
          ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
          ${PROJECT_SOURCE_DIR}/packaging/windows/tovrin.txt
          ${PROJECT_SOURCE_DIR}/packaging/windows/tovrin-setup.txt
          ${PROJECT_SOURCE_DIR}/packaging/copyright ${tovrin_zip_demo}
  COMMENT "Making ${tovrin_zip}"
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${tovrin_zip})

# Its exact list of files, and what each must be.
if(TOVRIN_TESTS)
  set(tovrin_zip_watch 0)
  if(TARGET tovrin-watch)
    set(tovrin_zip_watch 1)
  endif()
  # It also follows README.txt's commands under wine, in a prefix of its own.
  add_test(NAME windows_zip
           COMMAND ${TOVRIN_ZIP_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/windows_zip_test.py
                   ${tovrin_zip} ${PROJECT_VERSION} ${tovrin_zip_watch}
                   ${CMAKE_OBJDUMP} ${CMAKE_BINARY_DIR}/wine-tests/zip)
  set_tests_properties(windows_zip PROPERTIES TIMEOUT 600)
endif()
