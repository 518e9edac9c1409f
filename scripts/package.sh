#!/usr/bin/env bash
# Builds every release artifact into build/dist:
#   quillmere.exe                     the Windows program, as it ships (signed when configured),
#                                     with Microsoft's x64 WebView2 loader built in
#   Quillmere-<version>-setup.exe     its per-user installer (signed when configured)
#   quillmere_<version>_amd64.deb     the Linux package (GTK and WebKitGTK), for Debian and Ubuntu
# Microsoft's loader comes from the WebView2 SDK package that scripts/webview2-sdk.sh obtains
# (pinned version and SHA-512), or from the unpacked package folder in QUILLMERE_WEBVIEW2_SDK.
# When dotnet is not installed, the Windows program is still built, without a loader: it then
# runs only where WebView2Loader.dll lies beside it, its files are named *-no-webview2-loader* and
# the script says so first and last. Any other failure to obtain the SDK stops the script with a
# non-zero status; a package that does not have its pinned hash says so and stops it at once.
# Signing is configured from the environment (QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY, or
# QUILLMERE_SIGN_PKCS12 and QUILLMERE_SIGN_PASSWORD; QUILLMERE_SIGN_TIMESTAMP_URL for a time
# stamp; see packaging/windows/release.sh); without it the files are left unsigned. The last
# lines say which it was.
# The Windows files are reproducible: two runs of one commit give the same unsigned bytes. Times
# inside them come from SOURCE_DATE_EPOCH, by default the last commit's time.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dist=build/dist
rm -rf "$dist"
mkdir -p "$dist"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || {
        echo "package.sh: this is not a git checkout: set SOURCE_DATE_EPOCH to the release's" \
            "time (seconds since 1970)" >&2
        exit 1
    }
fi
export SOURCE_DATE_EPOCH

sdk=${QUILLMERE_WEBVIEW2_SDK:-}
sdk_from="the folder in QUILLMERE_WEBVIEW2_SDK"
if [ -z "$sdk" ]; then
    sdk_status=0
    sdk=$(bash scripts/webview2-sdk.sh) || sdk_status=$?
    sdk_from="its pinned SHA-512 checked by scripts/webview2-sdk.sh"
    case "$sdk_status" in
    0) ;;
    3) sdk="" ;; # dotnet is not installed: built without the loader, as said below
    4)
        echo "package.sh: STOPPED: the WebView2 SDK package does NOT have its pinned SHA-512" \
            "(see the line above): it may have been tampered with. Nothing was built." >&2
        exit 1
        ;;
    *)
        echo "package.sh: stopped: the WebView2 SDK could not be obtained (see the line above)." \
            "Nothing was built." >&2
        exit 1
        ;;
    esac
fi
not_alone="WARNING: no WebView2 SDK (dotnet is not installed), so quillmere.exe carries no WebView2
WARNING: loader and will NOT start on Windows unless WebView2Loader.dll lies beside it; its files
WARNING: are named *-no-webview2-loader*. Install the .NET SDK (dotnet) or set
WARNING: QUILLMERE_WEBVIEW2_SDK."
if [ -n "$sdk" ]; then
    loader="$sdk/build/native/x64/WebView2Loader.dll"
    suffix=""
else
    echo "$not_alone" >&2
    loader=""
    suffix="-no-webview2-loader"
fi

# Whether a PE file carries an Authenticode signature: its certificate table (data directory 4)
# is not empty.
authenticode_signed() {
    /usr/bin/python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack_from("<I", data, 0x3C)[0] + 24
directories = header + (112 if struct.unpack_from("<H", data, header)[0] == 0x20B else 96)
sys.exit(0 if struct.unpack_from("<II", data, directories + 4 * 8)[1] else 1)
EOF
}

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
fi
for file in "$dist/quillmere$suffix.exe" "$dist/Quillmere-$version-setup$suffix.exe"; do
    if authenticode_signed "$file"; then
        echo "Signed: $(basename "$file") carries an Authenticode signature."
    else
        echo "NOT signed: $(basename "$file") carries no signature (no certificate configured)."
    fi
done
[ -n "$sdk" ] || echo "$not_alone"
