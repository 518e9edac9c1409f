# Tests of the real Linux binary under Xvfb (its pure rules are tested with the native build, in
# desktop/tests). All carry the label `linux`, which the linux test preset runs.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME linux_shell
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24"
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/shell_linux_test.py
        $<TARGET_FILE:quillmere> ${QUILLMERE_PRODUCT_ORIGIN})
set_tests_properties(linux_shell PROPERTIES LABELS linux RESOURCE_LOCK xvfb TIMEOUT 900)

# What the shell keeps for a user (session, downloads, private profile) and how its window fits
# the screen; the small screen needs an Xvfb of its own size.
add_test(NAME linux_shell_session
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24"
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/shell_session_test.py
        $<TARGET_FILE:quillmere> ${QUILLMERE_PRODUCT_ORIGIN}
        Session LaunchContext HighDensityScreen)
add_test(NAME linux_shell_small_screen
    COMMAND xvfb-run -a -s "-screen 0 1024x700x24"
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/shell_session_test.py
        $<TARGET_FILE:quillmere> ${QUILLMERE_PRODUCT_ORIGIN} SmallScreen)
# What sites store, kept in the profile across a restart and by two instances at once, and
# notifications without a session bus.
add_test(NAME linux_shell_storage
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24"
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/shell_session_test.py
        $<TARGET_FILE:quillmere> ${QUILLMERE_PRODUCT_ORIGIN} Storage TwoInstances NoSessionBus)
set_tests_properties(linux_shell_session linux_shell_small_screen linux_shell_storage PROPERTIES
    LABELS linux RESOURCE_LOCK xvfb TIMEOUT 900)
# Other schemes handed to the desktop from the top document only, in the real binary.
add_test(NAME linux_shell_navigation
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24"
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/shell_navigation_test.py
        $<TARGET_FILE:quillmere>)
set_tests_properties(linux_shell_navigation PROPERTIES LABELS linux RESOURCE_LOCK xvfb TIMEOUT 900)
