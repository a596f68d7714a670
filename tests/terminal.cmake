# The terminal back end on a real terminal: a small driver program runs on a
# pseudo-terminal and a terminal emulator (pyte) reads its screen back.
add_executable(terminal_driver ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_driver.cc)
target_link_libraries(terminal_driver PRIVATE tovrin_console)
set_target_properties(terminal_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# The system's python3 first: that is where the Debian package python3-pyte
# installs. The test fails (it does not skip) when pyte is missing.
find_program(TOVRIN_PYTHON3 python3 HINTS /usr/bin REQUIRED)
foreach(case draws_cells keys_decoded ctrl_c_breaks sigterm_restores piped_keys piped_screen)
  add_test(NAME terminal_${case}
           COMMAND ${TOVRIN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_test.py
                   $<TARGET_FILE:terminal_driver> TerminalTest.test_${case})
  set_tests_properties(terminal_${case} PROPERTIES TIMEOUT 60)
endforeach()
