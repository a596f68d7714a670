# A board under a real DOSBox (Debian's dosbox 0.74, headless), its caller
# log appended from DOS while the watcher runs tovrin on the Linux side. It
# fails, rather than skips, without dosbox or inotifywait (inotify-tools).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME dosbox_board
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/dosbox_test.py
                 ${PROJECT_SOURCE_DIR}/contrib/tovrin-watch.sh $<TARGET_FILE:tovrin>
                 ${PROJECT_SOURCE_DIR}/demo)
set_tests_properties(dosbox_board PROPERTIES TIMEOUT 180)
