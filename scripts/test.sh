#!/usr/bin/env bash
# Installs what the tests need, builds the native and the Windows builds and runs every test:
# the native tests (also under AddressSanitizer and UBSan), then the Windows tests under wine,
# then the Linux shell's tests under Xvfb.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

# The same native tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset native-sanitize
cmake --build --preset native-sanitize -j "$jobs"
ctest --preset native-sanitize -j "$jobs"

cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows

# The Linux shell on GTK and WebKitGTK: its own tests, in the real engine under Xvfb.
cmake --preset linux
cmake --build --preset linux -j "$jobs"
ctest --preset linux
