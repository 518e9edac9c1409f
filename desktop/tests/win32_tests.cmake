# End-to-end tests of quillmere.exe under wine. The shell runs twice over: alone (no runtime to
# be had: the fallback) and from the stand-in runtime's folder (the normal path).
add_executable(url_recorder WIN32 url_recorder.cpp)
target_link_options(url_recorder PRIVATE -municode -static)

set(QUILLMERE_SHELL_WITH_STANDIN ${CMAKE_BINARY_DIR}/standin/quillmere.exe)
add_custom_command(OUTPUT ${QUILLMERE_SHELL_WITH_STANDIN}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quillmere> ${QUILLMERE_SHELL_WITH_STANDIN}
    DEPENDS quillmere)
add_custom_target(quillmere_beside_standin ALL DEPENDS ${QUILLMERE_SHELL_WITH_STANDIN})
add_dependencies(quillmere_beside_standin webview2_standin)

quillmere_add_test(NAME shell_tests SOURCES shell_test.cpp shell_process.cpp
    LIBRARIES quillmere_win32 user32 gdi32 advapi32 TIMEOUT 600)
target_compile_definitions(shell_tests PRIVATE
    QUILLMERE_SHELL_ALONE="$<TARGET_FILE:quillmere>"
    QUILLMERE_SHELL_WITH_STANDIN="${QUILLMERE_SHELL_WITH_STANDIN}"
    QUILLMERE_URL_RECORDER="$<TARGET_FILE:url_recorder>"
    QUILLMERE_PRODUCT_ORIGIN="${QUILLMERE_PRODUCT_ORIGIN}")
add_dependencies(shell_tests quillmere_beside_standin url_recorder)

# A WebView2Loader.dll that ends the process when it is attached, for the tests that plant it
# where the system's standard search would find it.
set(QUILLMERE_PLANTED_EXIT_CODE 0x504c4e54)
add_library(planted_loader SHARED planted_loader.cpp)
target_compile_definitions(planted_loader PRIVATE
    QUILLMERE_PLANTED_EXIT_CODE=${QUILLMERE_PLANTED_EXIT_CODE})
target_link_options(planted_loader PRIVATE -static -static-libgcc)
set_target_properties(planted_loader PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/planted
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/planted/lib)
target_compile_definitions(shell_tests PRIVATE
    QUILLMERE_PLANTED_LOADER="$<TARGET_FILE:planted_loader>"
    QUILLMERE_PLANTED_EXIT_CODE=${QUILLMERE_PLANTED_EXIT_CODE})
add_dependencies(shell_tests planted_loader)

# The shell standing alone: the stand-in runtime built in, no WebView2Loader.dll beside it; and
# again with the stand-in that has a native thread-local, as Microsoft's loader does.
quillmere_add_shell(quillmere_standalone quillmere_loader)
quillmere_embed_loader(quillmere_standalone webview2_standin)
quillmere_add_shell(quillmere_standalone_native_tls quillmere_loader)
quillmere_embed_loader(quillmere_standalone_native_tls webview2_standin_native_tls)
target_compile_definitions(shell_tests PRIVATE
    QUILLMERE_SHELL_STANDALONE="$<TARGET_FILE:quillmere_standalone>"
    QUILLMERE_STANDIN_BUILT_IN="$<TARGET_FILE:webview2_standin>"
    QUILLMERE_SHELL_STANDALONE_NATIVE_TLS="$<TARGET_FILE:quillmere_standalone_native_tls>"
    QUILLMERE_STANDIN_NATIVE_TLS_BUILT_IN="$<TARGET_FILE:webview2_standin_native_tls>")
add_dependencies(shell_tests quillmere_standalone quillmere_standalone_native_tls)

# Tens of thousands of page calls through the shell, each settled once and in order.
quillmere_add_test(NAME shell_stress_tests SOURCES shell_stress_test.cpp shell_process.cpp
    LIBRARIES quillmere_win32 user32 gdi32 advapi32 TIMEOUT 600)
target_compile_definitions(shell_stress_tests PRIVATE
    QUILLMERE_SHELL_WITH_STANDIN="${QUILLMERE_SHELL_WITH_STANDIN}")
add_dependencies(shell_stress_tests quillmere_beside_standin)

# The start-up benchmark's programs (scripts/benchmark.sh runs them; they are not tests): the
# shell is timed beside the stand-in runtime, so they are built with the tests.
add_executable(minimal_window WIN32 ${PROJECT_SOURCE_DIR}/desktop/benchmarks/minimal_window.cpp)
target_link_options(minimal_window PRIVATE -municode -static $<$<CONFIG:MinSizeRel,Release>:-s>)
target_link_libraries(minimal_window PRIVATE ole32 user32 psapi quillmere_warnings)
add_executable(startup_benchmark ${PROJECT_SOURCE_DIR}/desktop/benchmarks/startup_benchmark.cpp)
target_link_options(startup_benchmark PRIVATE -municode -static)
target_link_libraries(startup_benchmark PRIVATE quillmere_warnings)
add_dependencies(startup_benchmark quillmere_beside_standin minimal_window)

# Microsoft's own WebView2Loader.dll, the way users meet it: the shell as the release builds it,
# with the SDK's x64 loader built in, alone in its folder; and a copy of that program with the
# SDK's DLL beside it. No runtime exists under wine, so Microsoft's loader reports that and the
# shell falls back. Without the SDK the tests report themselves skipped.
if(QUILLMERE_WEBVIEW2_TEST_SDK)
    set(QUILLMERE_MICROSOFT_LOADER_DLL
        ${QUILLMERE_WEBVIEW2_TEST_SDK}/build/native/x64/WebView2Loader.dll)
    quillmere_add_shell(quillmere_microsoft_loader quillmere_loader)
    quillmere_embed_loader(quillmere_microsoft_loader ${QUILLMERE_MICROSOFT_LOADER_DLL})
    set_target_properties(quillmere_microsoft_loader PROPERTIES OUTPUT_NAME quillmere
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/microsoft-loader/alone)

    set(beside ${CMAKE_BINARY_DIR}/microsoft-loader/beside)
    add_custom_command(OUTPUT ${beside}/quillmere.exe ${beside}/WebView2Loader.dll
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quillmere_microsoft_loader>
                ${beside}/quillmere.exe
        COMMAND ${CMAKE_COMMAND} -E copy ${QUILLMERE_MICROSOFT_LOADER_DLL}
                ${beside}/WebView2Loader.dll
        DEPENDS quillmere_microsoft_loader ${QUILLMERE_MICROSOFT_LOADER_DLL})
    add_custom_target(quillmere_microsoft_loader_beside ALL
        DEPENDS ${beside}/quillmere.exe ${beside}/WebView2Loader.dll)

    quillmere_add_test(NAME microsoft_loader_tests
        SOURCES microsoft_loader_test.cpp shell_process.cpp
        LIBRARIES quillmere_win32 user32 gdi32 advapi32 TIMEOUT 600)
    target_compile_definitions(microsoft_loader_tests PRIVATE
        QUILLMERE_SHELL_MICROSOFT_LOADER="$<TARGET_FILE:quillmere_microsoft_loader>"
        QUILLMERE_SHELL_BESIDE_MICROSOFT_LOADER="${beside}/quillmere.exe"
        QUILLMERE_MICROSOFT_LOADER_DLL="${QUILLMERE_MICROSOFT_LOADER_DLL}"
        QUILLMERE_URL_RECORDER="$<TARGET_FILE:url_recorder>"
        QUILLMERE_PRODUCT_ORIGIN="${QUILLMERE_PRODUCT_ORIGIN}")
    add_dependencies(microsoft_loader_tests quillmere_microsoft_loader_beside url_recorder)
else()
    quillmere_add_sdk_skip(NAME microsoft_loader_tests)
endif()
