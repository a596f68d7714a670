# What both programs say outside their screen: --help and --version, and
# the command lines around them; the lines on standard error.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME command_line_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/command_line_e2e.py
                 $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-setup> ${PROJECT_SOURCE_DIR}/demo
                 ${PROJECT_VERSION})

# The line on standard error for each failure of both programs.
add_test(NAME diagnostics_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/diagnostics_e2e.py
                 $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-setup> ${PROJECT_SOURCE_DIR}/demo)
