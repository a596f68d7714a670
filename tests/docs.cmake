# The examples the README gives: the watcher that runs tovrin after every
# call, on a copy of the demo board. It needs inotifywait (inotify-tools) and
# fails, rather than skips, without it.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME docs_watch
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/docs_watch_test.py
                 ${PROJECT_SOURCE_DIR}/contrib/tovrin-watch.sh $<TARGET_FILE:tovrin>
                 ${PROJECT_SOURCE_DIR}/demo)
set_tests_properties(docs_watch PROPERTIES TIMEOUT 120)
