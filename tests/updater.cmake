# End-to-end runs of the real tovrin on copies of the demo board.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME updater_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/updater_e2e.py
                 $<TARGET_FILE:tovrin> ${PROJECT_SOURCE_DIR}/demo)
