# The stand-in WebView2 runtime: a WebView2Loader.dll for the Windows tests, never shipped.
# Linked statically so that it imports only system DLLs and can also be mapped from memory.
add_library(webview2_standin SHARED
    ${CMAKE_CURRENT_LIST_DIR}/standin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/standin_text.cpp)
set_target_properties(webview2_standin PROPERTIES
    OUTPUT_NAME WebView2Loader
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
target_link_libraries(webview2_standin PRIVATE quillmere_core ole32 user32 psapi quillmere_warnings)
target_link_options(webview2_standin PRIVATE -static)

# The stand-in's path as the Windows tests see it under wine (drive Z: is the host's root).
set(QUILLMERE_STANDIN_DLL "Z:${CMAKE_BINARY_DIR}/standin/WebView2Loader.dll")
