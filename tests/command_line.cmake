# --help and --version of both programs, and the command lines around them.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME command_line_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/command_line_e2e.py
                 $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-setup> ${PROJECT_SOURCE_DIR}/demo
                 ${PROJECT_VERSION})
