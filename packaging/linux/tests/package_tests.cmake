# The package test: stages `cmake --install`, validates the desktop entry and the metainfo, and
# as root builds the .deb with cpack, checks it with lintian, installs it with dpkg, runs it under
# Xvfb and removes it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME linux_package
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24"
        ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/package_test.py
        ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
        ${QUILLMERE_PRODUCT_ORIGIN})
set_tests_properties(linux_package PROPERTIES LABELS linux RESOURCE_LOCK xvfb TIMEOUT 900)
