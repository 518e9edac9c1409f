#!/usr/bin/env bash
# Builds quillmere.exe and runs it under wine. With a DISPLAY set it opens on that display;
# without one it runs on a virtual display (Xvfb) and saves a picture of what a user would see
# to build/run/quillmere.png. WebView2 cannot be installed here, so the shell takes its fallback:
# the message box, then the product site handed to the default browser.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target quillmere
exe=build/windows/desktop/quillmere.exe
wine_dir=build/windows/wine

if [ -n "${DISPLAY:-}" ]; then
    echo "Running $exe under wine on $DISPLAY"
    WINEPREFIX="$PWD/$wine_dir/prefix" WINEDEBUG=-all /usr/lib/wine/wine64 "$exe"
    exit $?
fi

cmake/wine-env.sh start "$wine_dir"
trap 'cmake/wine-env.sh stop "$wine_dir"' EXIT
mkdir -p build/run
cmake/wine-run.sh "$wine_dir" "$exe" &
sleep 5
DISPLAY=$(cat "$wine_dir/display") import -window root build/run/quillmere.png
echo "What a user sees now is saved in build/run/quillmere.png."
