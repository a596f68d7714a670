# Fault injection and host concurrency: the real programs under a full disk,
# SIGKILL, Ctrl-Break, spoiled inputs, too few file descriptors, a caller log
# written while it is read, two nodes at once, a file system without unnamed
# files and a disk whose syncs fail (the last two through a preloaded
# library). TOVRIN_FAULTS_SCALE=N in the environment makes the randomised
# ones (kills, breaks, concurrent runs) N times longer.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_library(host_faults MODULE faults/host_faults.cc)
target_compile_options(host_faults PRIVATE -U_FORTIFY_SOURCE)
target_link_libraries(host_faults PRIVATE ${CMAKE_DL_LIBS})
foreach(case disk_full kill interrupt inputs concurrency)
  add_test(NAME faults_${case}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/faults/${case}_test.py
                   $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-setup>)
  set_tests_properties(faults_${case} PROPERTIES TIMEOUT 900
                       ENVIRONMENT TOVRIN_HOST_FAULTS=$<TARGET_FILE:host_faults>)
endforeach()
