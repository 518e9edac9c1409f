#!/usr/bin/env bash
# Builds every release artifact into build/dist:
#   quillmere.exe                     the Windows program, as it ships (signed when configured),
#                                     with Microsoft's x64 WebView2 loader built in
#   Quillmere-<version>-setup.exe     its per-user installer (signed when configured)
#   quillmere_<version>_amd64.deb     the Linux package (GTK and WebKitGTK), for Debian and Ubuntu
# Microsoft's loader comes from the WebView2 SDK package that scripts/webview2-sdk.sh obtains
# (pinned version and SHA-512), or from the unpacked package folder in QUILLMERE_WEBVIEW2_SDK.
# When the SDK cannot be had, the Windows program is still built, without a loader: it then runs
# only where WebView2Loader.dll lies beside it, its files are named *-no-webview2-loader* and the
# script says so first and last.
# Signing is configured from the environment (QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY, or
# QUILLMERE_SIGN_PKCS12 and QUILLMERE_SIGN_PASSWORD; QUILLMERE_SIGN_TIMESTAMP_URL for a time
# stamp; see packaging/windows/release.sh); without it the files are left unsigned.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dist=build/dist
rm -rf "$dist"
mkdir -p "$dist"

sdk=${QUILLMERE_WEBVIEW2_SDK:-}
sdk_from="the folder in QUILLMERE_WEBVIEW2_SDK"
if [ -z "$sdk" ]; then
    sdk=$(bash scripts/webview2-sdk.sh) || sdk=""
    sdk_from="its pinned SHA-512 checked by scripts/webview2-sdk.sh"
fi
not_alone="WARNING: no WebView2 SDK, so quillmere.exe carries no WebView2 loader and will NOT start
WARNING: on Windows unless WebView2Loader.dll lies beside it; its files are named
WARNING: *-no-webview2-loader*. Install the .NET SDK (dotnet) or set QUILLMERE_WEBVIEW2_SDK."
if [ -n "$sdk" ]; then
    loader="$sdk/build/native/x64/WebView2Loader.dll"
    suffix=""
else
    echo "$not_alone" >&2
    loader=""
    suffix="-no-webview2-loader"
fi

# Windows: the product's own configuration in a folder of its own, without the tests. Both
# loader settings are given, so a loader cached by an earlier run is never carried over.
windows=build/package-windows
cmake --preset windows -B "$windows" -DQUILLMERE_TESTS=OFF \
    "-DQUILLMERE_WEBVIEW2_SDK=$sdk" "-DQUILLMERE_WEBVIEW2_LOADER=$loader" >/dev/null
cmake --build "$windows" --target sign
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows/CMakeCache.txt")
cp "$windows/release/quillmere.exe" "$dist/quillmere$suffix.exe"
cp "$windows/release/Quillmere-$version-setup.exe" "$dist/Quillmere-$version-setup$suffix.exe"
# What is inside is read from the program that ships, and must be what was asked for.
inside=$(/usr/bin/python3 packaging/windows/loader_inside.py "$dist/quillmere$suffix.exe" \
    ${loader:+"$loader"}) || { echo "package.sh: quillmere.exe: $inside" >&2; exit 1; }

# Linux: the package from the linux configuration, in a folder of its own, without the tests.
linux=build/package-linux
cmake --preset linux -B "$linux" -DQUILLMERE_TESTS=OFF >/dev/null
cmake --build "$linux" --target quillmere
cpack -G DEB --config "$linux/CPackConfig.cmake" -B "$linux/cpack" >/dev/null
cp "$linux"/cpack/quillmere_*.deb "$dist/"

echo "Release artifacts in $dist:"
ls -l "$dist"
if [ -n "$sdk" ]; then
    sdk_version=$(sed -n 's:.*<version>\(.*\)</version>.*:\1:p' "$sdk"/*.nuspec 2>/dev/null | head -n1)
    echo "WebView2 loader inside quillmere.exe: Microsoft's, from Microsoft.Web.WebView2" \
        "${sdk_version:-(version unknown)} ($sdk_from)"
    echo "  $inside"
else
    echo "WebView2 loader inside quillmere$suffix.exe: none ($inside)"
    echo "$not_alone"
fi
