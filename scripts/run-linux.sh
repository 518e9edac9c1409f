#!/usr/bin/env bash
# Builds the Linux shell (preset linux) and runs it. With no network it shows our demo page;
# set QUILLMERE_URL to open another address. Needs a desktop session (DISPLAY or WAYLAND_DISPLAY).
set -eu
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target quillmere
export QUILLMERE_URL="${QUILLMERE_URL:-file://$PWD/desktop/demo/index.html}"
exec build/linux/desktop/quillmere
