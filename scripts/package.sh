#!/usr/bin/env bash
# Builds every release artifact into build/dist:
#   quillmere.exe                     the Windows program, as it ships (signed when configured)
#   Quillmere-<version>-setup.exe     its per-user installer (signed when configured)
#   quillmere_<version>_amd64.deb     the Linux package (GTK and WebKitGTK), for Debian and Ubuntu
# Signing is configured from the environment (QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY, or
# QUILLMERE_SIGN_PKCS12 and QUILLMERE_SIGN_PASSWORD; QUILLMERE_SIGN_TIMESTAMP_URL for a time
# stamp; see packaging/windows/release.sh); without it the files are left unsigned. Set
# QUILLMERE_WEBVIEW2_SDK to the unpacked WebView2 SDK package to build its loader into the
# program, so that it stands alone.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dist=build/dist
rm -rf "$dist"
mkdir -p "$dist"

# Windows: the product's own configuration in a folder of its own, without the tests.
windows=build/package-windows
cmake --preset windows -B "$windows" -DQUILLMERE_TESTS=OFF \
    "-DQUILLMERE_WEBVIEW2_SDK=${QUILLMERE_WEBVIEW2_SDK:-}" >/dev/null
cmake --build "$windows" --target sign
cp "$windows"/release/quillmere.exe "$windows"/release/Quillmere-*-setup.exe "$dist/"

# Linux: the package from the linux configuration, in a folder of its own, without the tests.
linux=build/package-linux
cmake --preset linux -B "$linux" -DQUILLMERE_TESTS=OFF >/dev/null
cmake --build "$linux" --target quillmere
cpack -G DEB --config "$linux/CPackConfig.cmake" -B "$linux/cpack" >/dev/null
cp "$linux"/cpack/quillmere_*.deb "$dist/"

echo "Release artifacts in $dist:"
ls -l "$dist"
