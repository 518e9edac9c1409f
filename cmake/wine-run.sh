#!/usr/bin/env bash
# Runs a Windows program in the test prefix and on the test display that wine-env.sh made.
#   wine-run.sh <wine-dir> <program.exe> [arguments...]
set -eu
dir=$(realpath -m "$1")
shift
export WINEPREFIX="$dir/prefix" WINEDEBUG=${WINEDEBUG:--all}
if [ -f "$dir/display" ]; then
    DISPLAY=$(cat "$dir/display")
    export DISPLAY
fi
exec /usr/lib/wine/wine64 "$@"
