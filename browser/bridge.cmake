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
