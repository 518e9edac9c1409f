#!/usr/bin/env bash
# Checks that the Windows release is reproducible, so that anyone can check that a release came
# from its source: builds quillmere.exe and its installer (unsigned, as package.sh builds them
# before signing) twice from this checkout, in two fresh folders and without the compiler cache,
# and compares them byte for byte. Two full builds take a while, so this is a release check and
# not part of scripts/test.sh.
#   bash scripts/reproducible.sh
# The WebView2 SDK comes from QUILLMERE_WEBVIEW2_SDK or scripts/webview2-sdk.sh, as in package.sh;
# times come from SOURCE_DATE_EPOCH, by default the last commit's. Exits 1 and names the files
# that differ when the two builds are not the same.
set -eu
cd "$(dirname "$0")/.."
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
sdk=${QUILLMERE_WEBVIEW2_SDK:-}
[ -n "$sdk" ] || sdk=$(bash scripts/webview2-sdk.sh)

builds=()
for n in 1 2; do
    folder=build/reproducible-$n
    rm -rf "$folder"
    CCACHE_DISABLE=1 cmake --preset windows -B "$folder" -DQUILLMERE_TESTS=OFF \
        "-DQUILLMERE_WEBVIEW2_SDK=$sdk" >/dev/null
    CCACHE_DISABLE=1 cmake --build "$folder" -j2 --target installer
    builds+=("$folder")
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${builds[0]}/CMakeCache.txt")
different=0
for file in desktop/quillmere.exe "Quillmere-$version-setup.exe"; do
    if cmp -s "${builds[0]}/$file" "${builds[1]}/$file"; then
        echo "same:      $file ($(sha256sum <"${builds[0]}/$file" | cut -d' ' -f1))"
    else
        echo "DIFFERENT: $file (cmp: $(cmp "${builds[0]}/$file" "${builds[1]}/$file" 2>&1 | head -n1))"
        different=1
    fi
done
exit "$different"
