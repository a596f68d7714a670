# End-to-end runs of the real tovrin-setup: keys piped in against the same
# keys in process, the round trip through tovrin, and a real terminal (tmux).
find_package(Python3 COMPONENTS Interpreter REQUIRED)

add_executable(setup_scripted_test ${CMAKE_CURRENT_SOURCE_DIR}/setup_scripted_test.cc)
target_link_libraries(setup_scripted_test PRIVATE tovrin_setup_core tovrin_test_support
                      GTest::gtest GTest::gtest_main)
set_target_properties(setup_scripted_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_BINARY_DIR}/tests)
add_dependencies(setup_scripted_test tovrin-setup)
add_test(NAME setup_scripted COMMAND setup_scripted_test)
set_tests_properties(setup_scripted PROPERTIES ENVIRONMENT
                     "TOVRIN_SETUP=$<TARGET_FILE:tovrin-setup>;TOVRIN_DEMO=${PROJECT_SOURCE_DIR}/demo")

add_test(NAME setup_round_trip
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/setup_round_trip.py
                 $<TARGET_FILE:tovrin-setup> $<TARGET_FILE:tovrin> ${PROJECT_SOURCE_DIR}/demo)

add_test(NAME setup_terminal
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/setup_tmux.py
                 $<TARGET_FILE:tovrin-setup>)
