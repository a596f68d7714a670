# The zip of Tovrin for Windows, made by the Windows build's target
# windows-zip (tests/windows.sh builds it):
# tovrin-VERSION-windows-x86_64.zip in the build directory, with the two
# programs, the watcher where the build has it, the manual pages as text, the
# README for Windows and the copyright notes (packaging/windows-zip.py).
find_program(TOVRIN_ZIP_PYTHON3 python3 HINTS /usr/bin REQUIRED)
find_program(TOVRIN_GROFF groff REQUIRED)

set(tovrin_zip ${CMAKE_BINARY_DIR}/tovrin-${PROJECT_VERSION}-windows-x86_64.zip)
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
          ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_SOURCE_DIR}/packaging/copyright
          ${PROJECT_SOURCE_DIR}/man/tovrin.1 ${PROJECT_SOURCE_DIR}/man/tovrin-setup.1
  COMMENT "Making ${tovrin_zip}"
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${tovrin_zip})

# Its exact list of files, and what each must be.
if(TOVRIN_TESTS)
  set(tovrin_zip_watch 0)
  if(TARGET tovrin-watch)
    set(tovrin_zip_watch 1)
  endif()
  add_test(NAME windows_zip
           COMMAND ${TOVRIN_ZIP_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/windows_zip_test.py
                   ${tovrin_zip} ${PROJECT_VERSION} ${tovrin_zip_watch}
                   ${CMAKE_OBJDUMP})
endif()
