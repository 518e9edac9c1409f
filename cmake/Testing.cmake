# Test helpers. Native tests are GoogleTest executables discovered by CTest. Windows tests are
# cross-built GoogleTest executables that CTest runs under wine (CMAKE_CROSSCOMPILING_EMULATOR),
# one CTest entry per executable, inside a wine prefix and an Xvfb display that the fixture
# tests `wine.start` and `wine.stop` bring up and take down.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    set(QUILLMERE_GTEST_MAIN GTest::gtest_main)
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest_main ALIAS gtest_main)
        add_library(GTest::gtest ALIAS gtest)
    endif()

    set(QUILLMERE_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${QUILLMERE_WINE_DIR}
        CACHE FILEPATH "Runs Windows test programs under wine" FORCE)
    add_test(NAME wine.start COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-env.sh start ${QUILLMERE_WINE_DIR})
    add_test(NAME wine.stop COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-env.sh stop ${QUILLMERE_WINE_DIR})
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
else()
    find_package(GTest REQUIRED)
    set(QUILLMERE_GTEST_MAIN GTest::gtest_main)
endif()

# quillmere_add_test(NAME <name> SOURCES <files...> [LIBRARIES <targets...>] [TIMEOUT <s>])
# Builds a GoogleTest executable for the current platform and registers it with CTest.
function(quillmere_add_test)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} ${QUILLMERE_GTEST_MAIN} quillmere_warnings)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(CMAKE_CROSSCOMPILING)
        target_link_options(${ARG_NAME} PRIVATE -static)
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --gtest_color=no)
        # wine can end a crashed program with exit status 0 (its debugger reports the fault and
        # the status is lost), so a failed test or a fault in the output fails the run as well.
        set_tests_properties(${ARG_NAME} PROPERTIES
            FIXTURES_REQUIRED wine RESOURCE_LOCK wine_display TIMEOUT ${ARG_TIMEOUT}
            FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled exception|wine: Unhandled")
    else()
        gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()

# Tests that need Microsoft's WebView2 SDK (its loader DLL or its header) take the unpacked
# package folder from QUILLMERE_WEBVIEW2_TEST_SDK, which scripts/test.sh fills from
# scripts/webview2-sdk.sh. Without it each such test still runs, says why it is skipped and
# reports itself skipped (status 77); under CI (CI=true) the same case fails, so these tests run
# wherever they can.
set(QUILLMERE_WEBVIEW2_TEST_SDK "" CACHE PATH
    "Unpacked Microsoft.Web.WebView2 package folder for the tests that use Microsoft's loader or header; empty skips them")
if(QUILLMERE_WEBVIEW2_TEST_SDK AND
   NOT EXISTS "${QUILLMERE_WEBVIEW2_TEST_SDK}/build/native/x64/WebView2Loader.dll")
    message(FATAL_ERROR "QUILLMERE_WEBVIEW2_TEST_SDK is \"${QUILLMERE_WEBVIEW2_TEST_SDK}\", which "
        "has no build/native/x64/WebView2Loader.dll; give the folder that "
        "scripts/webview2-sdk.sh prints, or leave it empty.")
endif()

# quillmere_add_sdk_skip(NAME <name>)
# Registers <name> as a test that reports the missing SDK: skipped, or failed under CI=true.
function(quillmere_add_sdk_skip)
    cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
    add_test(NAME ${ARG_NAME} COMMAND sh -c
        "echo '${ARG_NAME} skipped: no WebView2 SDK (QUILLMERE_WEBVIEW2_TEST_SDK is empty; scripts/webview2-sdk.sh obtains it with dotnet)'; if [ \"$CI\" = true ]; then echo 'CI=true: a skipped SDK test fails'; exit 1; fi; exit 77")
    set_tests_properties(${ARG_NAME} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
