#!/usr/bin/env bash
# Checks that the releases are reproducible, so that anyone can check that a release came from
# its source: builds quillmere.exe, its installer (unsigned, as package.sh builds them before
# signing) and the .deb twice from the last commit, and compares the three byte for byte. The two
# builds differ in all that a builder's machine may: two copies of the source in folders of
# different depth, umask 022 and 077, the time zones UTC and Pacific/Kiritimati (UTC+14), the
# locales C.UTF-8 and de_DE.UTF-8 (when installed), one build after the other and the second
# copy's files touched at its own time; neither uses the compiler cache. Four full builds take a
# while, so this is a release check and not part of scripts/test.sh.
#   bash scripts/reproducible.sh
# The WebView2 SDK comes from QUILLMERE_WEBVIEW2_SDK or scripts/webview2-sdk.sh, as in package.sh;
# times come from SOURCE_DATE_EPOCH, by default the last commit's. Changes that are not committed
# are not built. Prints what it built (the commit, and each file with its SHA-256) and exits 1,
# naming the files that differ, when the two builds are not the same.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
commit=$(git rev-parse HEAD)
sdk=${QUILLMERE_WEBVIEW2_SDK:-}
[ -n "$sdk" ] || sdk=$(bash scripts/webview2-sdk.sh)
jobs=${QUILLMERE_JOBS:-6}
second_locale=C.UTF-8
locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && second_locale=de_DE.UTF-8

# build <folder> <umask> <time zone> <locale> <touch>: a copy of the commit in <folder>, built
# there (its presets put the builds in <folder>/build/); with <touch> "yes", its files get the
# time of the copy instead of the commit's.
build() {
    local folder=$1
    rm -rf "$folder"
    mkdir -p "$folder"
    (
        umask "$2"
        export TZ=$3 LC_ALL=$4 LANG=$4 CCACHE_DISABLE=1
        git -C "$root" archive --format=tar "$commit" | tar -x -C "$folder"
        [ "$5" = yes ] && find "$folder" -exec touch {} +
        cd "$folder"
        cmake --preset windows -DQUILLMERE_TESTS=OFF "-DQUILLMERE_WEBVIEW2_SDK=$sdk" >/dev/null
        cmake --build build/windows -j "$jobs" --target installer >/dev/null
        cmake --preset linux -DQUILLMERE_TESTS=OFF >/dev/null
        cmake --build build/linux -j "$jobs" >/dev/null
        (cd build/linux && cpack -G DEB >/dev/null)
    )
}

copies=(build/reproducible/1/quillmere "build/reproducible/second copy/at/another/depth")
build "${copies[0]}" 022 UTC C.UTF-8 no
build "${copies[1]}" 077 Pacific/Kiritimati "$second_locale" yes

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${copies[0]}/build/windows/CMakeCache.txt")
arch=$(dpkg --print-architecture)
echo "built commit $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in ${copies[0]} and ${copies[1]}"
different=0
for file in build/windows/desktop/quillmere.exe "build/windows/Quillmere-$version-setup.exe" \
    "build/linux/quillmere_${version}_$arch.deb"; do
    a="${copies[0]}/$file" b="${copies[1]}/$file"
    if cmp -s "$a" "$b"; then
        echo "same:      $file ($(sha256sum <"$a" | cut -d' ' -f1))"
    else
        echo "DIFFERENT: $file (cmp: $(cmp "$a" "$b" 2>&1 | head -n1))"
        different=1
    fi
done
exit "$different"
