#!/usr/bin/env bash
# Installs what the build needs, builds the Linux shell (preset linux) and runs it. With no
# network it shows our demo page; set QUILLMERE_URL to open another address. With a desktop
# session (DISPLAY or WAYLAND_DISPLAY) it opens there; without one it runs on a virtual display
# (Xvfb), saves a picture of its window to build/run/quillmere-linux.png once the page shows,
# and closes the shell.
set -eu
cd "$(dirname "$0")/.."
shell=build/linux/desktop/quillmere
picture=build/run/quillmere-linux.png

if [ "${1:-}" != --on-virtual-display ]; then
    bash scripts/install-deps.sh
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target quillmere
    export QUILLMERE_URL="${QUILLMERE_URL:-file://$PWD/desktop/demo/index.html}"
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        exec "$shell"
    fi
    echo "No display: running the shell on a virtual one (Xvfb) to take its picture."
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash scripts/run-linux.sh \
        --on-virtual-display
fi

# On the virtual display that xvfb-run started.
mkdir -p build/run
rm -f "$picture"
"$shell" &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null || true' EXIT

window=
shot=build/run/.quillmere-linux-shot.png
previous=
# The page has shown once the window's picture has many colours (text, not a blank view) and
# the same pixels twice in a row. The limit is only a safety net for a shell that hangs.
for _ in $(seq 240); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        trap - EXIT
        echo "The shell ended before its page showed (status $status)." >&2
        exit 1
    fi
    if [ -z "$window" ]; then
        window=$(xwininfo -root -children 2>/dev/null |
            sed -n 's/^ *\(0x[0-9a-f]*\) "Quillmere": ("quillmere" "Quillmere").*/\1/p' | head -n1)
    fi
    if [ -n "$window" ] && import -window "$window" "$shot" 2>/dev/null; then
        read -r signature colours < <(identify -format '%# %k\n' "$shot" 2>/dev/null || echo "- 0")
        if [ "$colours" -gt 64 ] && [ "$signature" = "$previous" ]; then
            mv "$shot" "$picture"
            break
        fi
        previous=$signature
    fi
    sleep 0.5
done
rm -f "$shot"

kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
trap - EXIT
if [ ! -f "$picture" ]; then
    echo "The shell's page did not show within two minutes; no picture was taken." >&2
    exit 1
fi
echo "What a user sees is saved in $picture."
