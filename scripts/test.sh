#!/usr/bin/env bash
# Installs what the tests need, builds the native and the Windows builds and runs every test:
# the native tests (also under AddressSanitizer and UBSan), then the Windows tests under wine,
# then the Linux shell's tests under Xvfb.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

# Microsoft's WebView2 SDK for the tests that check against its loader and header (its DLL goes
# through the image reader's native tests and fuzz seeds too); without dotnet those tests report
# themselves skipped (and fail under CI=true). A package that is not the pinned one stops
# everything: that is not a missing tool but a package that must not be used.
sdk=$(bash scripts/webview2-sdk.sh) || {
    status=$?
    if [ "$status" = 4 ]; then
        echo "The WebView2 SDK package does not have its pinned hash: the tests stop here" >&2
        exit 4
    fi
    sdk=""
}

cmake --preset native "-DQUILLMERE_WEBVIEW2_TEST_SDK=$sdk"
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

# The same native tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset native-sanitize "-DQUILLMERE_WEBVIEW2_TEST_SDK=$sdk"
cmake --build --preset native-sanitize -j "$jobs"
ctest --preset native-sanitize -j "$jobs"

cmake --preset windows "-DQUILLMERE_WEBVIEW2_TEST_SDK=$sdk"
cmake --build --preset windows -j "$jobs"
ctest --preset windows

# The Linux shell on GTK and WebKitGTK: its own tests, in the real engine under Xvfb.
cmake --preset linux
cmake --build --preset linux -j "$jobs"
ctest --preset linux
