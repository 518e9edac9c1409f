# Which WebView2Loader.dll the Windows executable carries built in, and a warning when a release
# build would carry none. Included from the top level for Windows builds, before win32/.
#
# QUILLMERE_WEBVIEW2_LOADER names the x64 DLL itself; QUILLMERE_WEBVIEW2_SDK names the unpacked
# Microsoft.Web.WebView2 SDK package folder instead, and the x64 loader is found inside it.

set(_quillmere_loader_help
    "WebView2Loader.dll (x64) to build into the executable as its fallback loader; empty for none")
set(QUILLMERE_WEBVIEW2_LOADER "" CACHE FILEPATH "${_quillmere_loader_help}")
set(QUILLMERE_WEBVIEW2_SDK "" CACHE PATH
    "Unpacked Microsoft.Web.WebView2 package folder whose x64 WebView2Loader.dll is built in")

if(QUILLMERE_WEBVIEW2_SDK)
    # The package keeps the x64 loader under build/native/x64; some versions also ship it as a
    # runtime asset.
    set(_quillmere_sdk_candidates
        "${QUILLMERE_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll"
        "${QUILLMERE_WEBVIEW2_SDK}/runtimes/win-x64/native/WebView2Loader.dll")
    set(_quillmere_sdk_loader "")
    foreach(candidate IN LISTS _quillmere_sdk_candidates)
        if(EXISTS "${candidate}")
            set(_quillmere_sdk_loader "${candidate}")
            break()
        endif()
    endforeach()
    if(NOT _quillmere_sdk_loader)
        list(JOIN _quillmere_sdk_candidates "\n  " tried)
        message(FATAL_ERROR "QUILLMERE_WEBVIEW2_SDK is \"${QUILLMERE_WEBVIEW2_SDK}\", but no x64 "
            "WebView2Loader.dll is in it. Looked for:\n  ${tried}\nGive the folder of the unpacked "
            "Microsoft.Web.WebView2 package, or name the DLL with QUILLMERE_WEBVIEW2_LOADER.")
    endif()
    # A loader named by hand wins only when it is the one the SDK setting put there before.
    if(QUILLMERE_WEBVIEW2_LOADER AND
       NOT QUILLMERE_WEBVIEW2_LOADER STREQUAL "${_QUILLMERE_WEBVIEW2_LOADER_FROM_SDK}" AND
       NOT QUILLMERE_WEBVIEW2_LOADER STREQUAL "${_quillmere_sdk_loader}")
        message(FATAL_ERROR "Both QUILLMERE_WEBVIEW2_SDK and QUILLMERE_WEBVIEW2_LOADER are set, to "
            "different loaders; set one of them.")
    endif()
    set(QUILLMERE_WEBVIEW2_LOADER "${_quillmere_sdk_loader}" CACHE FILEPATH
        "${_quillmere_loader_help}" FORCE)
    set(_QUILLMERE_WEBVIEW2_LOADER_FROM_SDK "${_quillmere_sdk_loader}" CACHE INTERNAL "")
endif()

if(QUILLMERE_WEBVIEW2_LOADER AND NOT EXISTS "${QUILLMERE_WEBVIEW2_LOADER}")
    message(FATAL_ERROR "QUILLMERE_WEBVIEW2_LOADER names \"${QUILLMERE_WEBVIEW2_LOADER}\", "
        "which does not exist; give the path of an x64 WebView2Loader.dll or leave it empty.")
endif()

if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$" AND NOT QUILLMERE_WEBVIEW2_LOADER)
    message(WARNING "This ${CMAKE_BUILD_TYPE} build carries no built-in WebView2 loader, so "
        "quillmere.exe will not stand alone: it starts only where WebView2Loader.dll lies on the "
        "library search path. For a release, set QUILLMERE_WEBVIEW2_SDK to the unpacked "
        "Microsoft.Web.WebView2 package folder (or QUILLMERE_WEBVIEW2_LOADER to its "
        "build/native/x64/WebView2Loader.dll).")
endif()
