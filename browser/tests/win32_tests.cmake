# Windows tests of the browser host, run under wine.
include(${CMAKE_CURRENT_LIST_DIR}/standin/standin.cmake)

# Our WebView2 declarations against the published slot tables, and the stand-in runtime itself.
quillmere_add_test(NAME webview2_tests
    SOURCES webview2_abi_test.cpp standin_test.cpp standin/standin_text.cpp
    LIBRARIES quillmere_core ole32 user32)
target_compile_definitions(webview2_tests PRIVATE QUILLMERE_STANDIN_DLL="${QUILLMERE_STANDIN_DLL}")
add_dependencies(webview2_tests webview2_standin)

# The window and the control on real Win32, with the stand-in runtime beside the test program
# (the program is built into the stand-in's folder, the first place the loader is looked for).
quillmere_add_test(NAME browser_tests
    SOURCES browser_window_test.cpp browser_control_test.cpp
    LIBRARIES quillmere_browser quillmere_loader)
set_target_properties(browser_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
add_dependencies(browser_tests webview2_standin)
