# The Linux start-up benchmark's floor program (see scripts/benchmark.sh). Included from
# desktop/linux.cmake.
add_executable(minimal_webkit ${CMAKE_CURRENT_LIST_DIR}/minimal_webkit.cpp)
target_link_libraries(minimal_webkit PRIVATE PkgConfig::QUILLMERE_WEBKIT quillmere_warnings)
set_target_properties(minimal_webkit PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/desktop/benchmarks)
