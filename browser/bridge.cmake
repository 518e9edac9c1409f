# The page bridge: platform-neutral, built natively and for Windows alike.
add_library(quillmere_bridge STATIC
    page_bridge.cpp bridge_binding.cpp bridge_message.cpp json_writer.cpp)
target_link_libraries(quillmere_bridge PUBLIC quillmere_core quillmere_json PRIVATE quillmere_warnings)

if(QUILLMERE_TESTS AND NOT CMAKE_CROSSCOMPILING)
    quillmere_add_test(NAME bridge_tests
        SOURCES tests/bridge/json_writer_test.cpp tests/bridge/bridge_message_test.cpp
            tests/bridge/page_bridge_test.cpp
        LIBRARIES quillmere_bridge)
endif()

# The glue and result scripts in a real JavaScript engine, against the real bridge.
if(QUILLMERE_TESTS AND NOT CMAKE_CROSSCOMPILING)
    add_executable(bridge_page_driver tests/bridge/page_driver.cpp)
    target_link_libraries(bridge_page_driver PRIVATE quillmere_bridge quillmere_warnings)
    find_program(QUILLMERE_NODE node)
    if(QUILLMERE_NODE)
        add_test(NAME bridge_page_glue
            COMMAND ${QUILLMERE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/bridge/page_glue.test.js)
        set_tests_properties(bridge_page_glue PROPERTIES TIMEOUT 120
            ENVIRONMENT "BRIDGE_PAGE_DRIVER=$<TARGET_FILE:bridge_page_driver>")
    else()
        message(STATUS "node not found: the page glue test is not registered")
    endif()
endif()

# A short fuzz run of handleMessage; built with clang in a folder of its own, skipped without it.
if(QUILLMERE_TESTS AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME bridge_fuzz_smoke
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${CMAKE_BINARY_DIR}/bridge-fuzz 15)
    set_tests_properties(bridge_fuzz_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()

# Throughput benchmark (not a test); meaningful in an optimised build.
if(NOT CMAKE_CROSSCOMPILING)
    find_package(benchmark QUIET)
    if(benchmark_FOUND)
        add_executable(bridge_benchmark benchmarks/bridge_benchmark.cpp)
        target_link_libraries(bridge_benchmark PRIVATE quillmere_bridge benchmark::benchmark
            quillmere_warnings)
    else()
        message(STATUS "Google Benchmark not found: bridge_benchmark is not built")
    endif()
endif()
