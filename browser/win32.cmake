# The Win32 browser host: window, control and our WebView2 declarations.
add_library(quillmere_win32 STATIC win32_text.cpp)
target_link_libraries(quillmere_win32 PUBLIC quillmere_core PRIVATE quillmere_warnings)

add_library(quillmere_browser STATIC browser_window.cpp browser_control.cpp)
target_link_libraries(quillmere_browser
    PUBLIC quillmere_bridge quillmere_win32 quillmere_core ole32 shell32 user32
    PRIVATE quillmere_warnings)
