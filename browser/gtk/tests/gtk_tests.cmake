# The GTK window and WebKitGTK control in the real engine, one test executable run under Xvfb.
# Labelled `linux`, which the linux test preset runs.
add_executable(gtk_window_tests ${CMAKE_CURRENT_LIST_DIR}/browser_window_test.cpp)
target_compile_definitions(gtk_window_tests PRIVATE
    QUILLMERE_TEST_PAGE="${CMAKE_CURRENT_LIST_DIR}/bridge_page.html")
target_link_libraries(gtk_window_tests PRIVATE quillmere_gtk quillmere_json GTest::gtest_main
    quillmere_warnings)
add_test(NAME gtk_window_tests
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:gtk_window_tests> --gtest_color=no)
set_tests_properties(gtk_window_tests PROPERTIES LABELS linux RESOURCE_LOCK xvfb TIMEOUT 900)
