# The Linux `quillmere`: the shared launch sequence on the GTK window. Included from the top
# level when QUILLMERE_GTK is on, after gtk/.
include(GNUInstallDirs)
add_library(quillmere_open_linux STATIC ${CMAKE_CURRENT_LIST_DIR}/open_linux.cpp)
target_link_libraries(quillmere_open_linux
    PUBLIC quillmere_core quillmere_gtk PRIVATE quillmere_warnings)

add_executable(quillmere ${CMAKE_CURRENT_LIST_DIR}/main_linux.cpp)
target_compile_definitions(quillmere PRIVATE QUILLMERE_PRODUCT_ORIGIN="${QUILLMERE_PRODUCT_ORIGIN}")
target_link_libraries(quillmere PRIVATE quillmere_gtk quillmere_desktop quillmere_open_linux
    quillmere_warnings)
set_target_properties(quillmere PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/desktop)
install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(QUILLMERE_TESTS)
    include(${CMAKE_CURRENT_LIST_DIR}/tests/linux/linux_tests.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/benchmarks/linux/linux_benchmarks.cmake)
