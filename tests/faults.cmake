# Fault injection and host concurrency: the real programs under a full disk,
# SIGKILL, Ctrl-Break, spoiled inputs, too few file descriptors and a caller
# log written while it is read. TOVRIN_FAULTS_SCALE=N in the environment
# makes the randomised ones (kills, breaks, concurrent runs) N times longer.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(case disk_full kill interrupt inputs concurrency)
  add_test(NAME faults_${case}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/faults/${case}_test.py
                   $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-setup>)
  set_tests_properties(faults_${case} PROPERTIES TIMEOUT 900)
endforeach()
