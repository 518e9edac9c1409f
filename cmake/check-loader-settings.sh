#!/usr/bin/env bash
# Configures the Windows build with a table of loader settings: a release build without a
# built-in loader must say it will not stand alone, the SDK folder must yield its x64 loader, and
# an SDK folder without one must stop the configure step with the setting's message.
#   check-loader-settings.sh <source-dir> <scratch-dir>
set -u
src=$1
scratch=$2
failures=0
cases=0
sdk="$scratch/sdk"
rm -rf "$scratch"
mkdir -p "$sdk/good/build/native/x64" "$sdk/good/build/native/x86" "$sdk/x86-only/build/native/x86"
touch "$sdk/good/build/native/x64/WebView2Loader.dll" "$sdk/good/build/native/x86/WebView2Loader.dll"
touch "$sdk/x86-only/build/native/x86/WebView2Loader.dll" "$scratch/WebView2Loader.dll"

# check <name> <expect: pass|fail> <warning: warns|quiet> <loader in the cache or -> <cmake args...>
check() {
    local name=$1 expect=$2 warning=$3 loader=$4
    shift 4
    cases=$((cases + 1))
    local build="$scratch/build"
    rm -rf "$build"
    local out result
    if out=$(cmake -S "$src" -B "$build" -G Ninja -DQUILLMERE_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" "$@" 2>&1); then
        result=pass
    else
        result=fail
    fi
    local problems=""
    [ "$result" = "$expect" ] || problems+=" expected $expect, got $result;"
    if [ "$warning" = warns ] && ! grep -q "will not stand alone" <<<"$out"; then
        problems+=" no stand-alone warning;"
    fi
    if [ "$warning" = quiet ] && grep -q "will not stand alone" <<<"$out"; then
        problems+=" unexpected stand-alone warning;"
    fi
    if [ "$expect" = fail ] && ! grep -q "QUILLMERE_WEBVIEW2_SDK is" <<<"$out"; then
        problems+=" failed without the setting's message;"
    fi
    if [ "$loader" != - ] && [ "$result" = pass ]; then
        local cached
        cached=$(sed -n 's/^QUILLMERE_WEBVIEW2_LOADER:FILEPATH=//p' "$build/CMakeCache.txt")
        [ "$cached" = "$loader" ] || problems+=" loader \"$cached\", expected \"$loader\";"
    fi
    if [ -n "$problems" ]; then
        echo "$name:$problems"
        echo "$out" | tail -20
        failures=$((failures + 1))
    fi
}
check "MinSizeRel without a loader" pass warns "" -DCMAKE_BUILD_TYPE=MinSizeRel
check "Release without a loader" pass warns "" -DCMAKE_BUILD_TYPE=Release
check "Debug without a loader" pass quiet "" -DCMAKE_BUILD_TYPE=Debug
check "MinSizeRel with a loader" pass quiet "$scratch/WebView2Loader.dll" \
    -DCMAKE_BUILD_TYPE=MinSizeRel "-DQUILLMERE_WEBVIEW2_LOADER=$scratch/WebView2Loader.dll"
check "MinSizeRel with the SDK folder" pass quiet "$sdk/good/build/native/x64/WebView2Loader.dll" \
    -DCMAKE_BUILD_TYPE=MinSizeRel "-DQUILLMERE_WEBVIEW2_SDK=$sdk/good"
check "an SDK folder without an x64 loader" fail - - \
    -DCMAKE_BUILD_TYPE=MinSizeRel "-DQUILLMERE_WEBVIEW2_SDK=$sdk/x86-only"
rm -rf "$scratch"
echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
