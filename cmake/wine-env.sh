#!/usr/bin/env bash
# Brings up (start) or takes down (stop) the environment that the Windows tests run in:
# an Xvfb display at 1920x1080 and a wine prefix with one persistent wineserver, both kept
# in the folder given as the second argument.
#   wine-env.sh start|stop <wine-dir>
set -eu
action=$1
dir=$(realpath -m "$2")
WINE_BIN=/usr/lib/wine
export WINEPREFIX="$dir/prefix" WINEDEBUG=-all

stop() {
    if [ -f "$dir/display" ]; then
        DISPLAY=$(cat "$dir/display") "$WINE_BIN/wineserver" -k 2>/dev/null || true
    fi
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$dir/xvfb.pid"
    fi
    rm -f "$dir/display"
}

case "$action" in
stop)
    stop
    ;;
start)
    mkdir -p "$dir" "$WINEPREFIX"
    stop
    # Xvfb picks a free display itself and reports its number, so that two test runs starting
    # at once never share one.
    rm -f "$dir/displayfd"
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/displayfd" \
        >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    n=
    for _ in $(seq 100); do
        n=$(head -n1 "$dir/displayfd" 2>/dev/null || true)
        [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
    done
    [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
    export DISPLAY=":$n"
    echo ":$n" >"$dir/display"
    # One persistent server for the whole run: every wine process after this starts faster.
    setsid "$WINE_BIN/wineserver" -p >"$dir/wineserver.log" 2>&1 </dev/null || { cat "$dir/wineserver.log"; exit 1; }
    if [ ! -f "$WINEPREFIX/.quillmere-ready" ]; then
        WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE_BIN/wine64" wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null
        cat >"$dir/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
        "$WINE_BIN/wine64" regedit /S "Z:${dir//\//\\}\\settings.reg" \
            >>"$dir/wineboot.log" 2>&1 </dev/null
        touch "$WINEPREFIX/.quillmere-ready"
    fi
    # Drive N: stands for a network drive (a share mapped to a letter): $dir/network-drive, of
    # type "network", which GetDriveTypeW reports as DRIVE_REMOTE. Wine's mount manager reads the
    # drive types when it starts, so the server starts again once it is set.
    if [ ! -L "$WINEPREFIX/dosdevices/n:" ]; then
        mkdir -p "$dir/network-drive"
        ln -sfn "$dir/network-drive" "$WINEPREFIX/dosdevices/n:"
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n"n:"="network"\n' \
            >"$dir/drives.reg"
        "$WINE_BIN/wine64" regedit /S "Z:${dir//\//\\}\\drives.reg" >>"$dir/wineboot.log" 2>&1 </dev/null
        "$WINE_BIN/wineserver" -k 2>/dev/null || true
        "$WINE_BIN/wineserver" -w 2>/dev/null || true
        setsid "$WINE_BIN/wineserver" -p >>"$dir/wineserver.log" 2>&1 </dev/null
    fi
    # Start wine's background services now, so that they do not start inside the first test
    # program and hold on to the output pipes that CTest waits on.
    "$WINE_BIN/wine64" wineboot >>"$dir/wineboot.log" 2>&1 </dev/null
    echo "wine prefix $WINEPREFIX on display :$n"
    ;;
*)
    echo "usage: wine-env.sh start|stop <wine-dir>" >&2
    exit 2
    ;;
esac
