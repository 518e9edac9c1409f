# The stand-in WebView2 runtime: a WebView2Loader.dll for the Windows tests, never shipped.
# Linked statically so that it imports only system DLLs and can be built into an executable.
# quillmere_add_standin(<target> <folder>): one build of it, as <folder>/WebView2Loader.dll.
function(quillmere_add_standin target folder)
    add_library(${target} SHARED
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/standin.cpp
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/standin_soak.cpp
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/standin_text.cpp)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME WebView2Loader
        PREFIX ""
        RUNTIME_OUTPUT_DIRECTORY ${folder}
        ARCHIVE_OUTPUT_DIRECTORY ${folder}/lib)
    target_link_libraries(${target} PRIVATE quillmere_core ole32 user32 psapi quillmere_warnings)
    target_link_options(${target} PRIVATE -static)
endfunction()

quillmere_add_standin(webview2_standin ${CMAKE_BINARY_DIR}/standin)

# The same stand-in with a native thread-local, as an MSVC-built WebView2Loader.dll has them: its
# environment call fails unless the thread-local reads right (standin_native_tls.cpp, compiled by
# clang since mingw-gcc only emulates thread-locals).
quillmere_add_standin(webview2_standin_native_tls ${CMAKE_BINARY_DIR}/standin-native-tls)
target_compile_definitions(webview2_standin_native_tls PRIVATE QUILLMERE_STANDIN_NATIVE_TLS)
set(_quillmere_native_tls_object ${CMAKE_CURRENT_BINARY_DIR}/standin_native_tls.obj)
quillmere_clang_object(${_quillmere_native_tls_object}
    ${CMAKE_CURRENT_LIST_DIR}/standin_native_tls.cpp)
target_sources(webview2_standin_native_tls PRIVATE ${_quillmere_native_tls_object})

# The stand-in's path as the Windows tests see it under wine (drive Z: is the host's root).
set(QUILLMERE_STANDIN_DLL "Z:${CMAKE_BINARY_DIR}/standin/WebView2Loader.dll")
