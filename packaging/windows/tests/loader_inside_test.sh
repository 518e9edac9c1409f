#!/usr/bin/env bash
# The release script's report of the WebView2 loader inside a program, on this build's real
# programs: Microsoft's DLL built in, nothing built in, and the stand-in built in (a DLL that is
# not Microsoft's), each against Microsoft's DLL and against none.
#   loader_inside_test.sh <loader_inside.py> <microsoft.exe> <plain.exe> <standin.exe> <dll>
set -u
tool=$1 microsoft=$2 plain=$3 standin=$4 dll=$5
python=${QUILLMERE_HOST_PYTHON:-/usr/bin/python3}
failures=0

# check <expected status> <text the line must hold> <arguments...>
check() {
    local status=$1 text=$2
    shift 2
    local out actual=0
    out=$("$python" "$tool" "$@" 2>&1) || actual=$?
    if [ "$actual" != "$status" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL: loader_inside.py $*: status $actual (expected $status): $out"
        echo "      expected the line to hold: $text"
        failures=$((failures + 1))
    fi
}
sha=$(sha256sum "$dll" | cut -d' ' -f1)
check 0 "built in: WebView2Loader.dll 1.0." "$microsoft" "$dll"
check 0 "from Microsoft Corporation (SHA-256 $sha), byte for byte $dll" "$microsoft" "$dll"
check 1 "although none was asked for" "$microsoft"
check 0 "no WebView2 loader is built in" "$plain"
check 1 "no WebView2 loader is built in" "$plain" "$dll"
check 1 ", which is not $dll" "$standin" "$dll"
check 1 "although none was asked for" "$standin"
check 2 "usage" "$microsoft" "$dll" extra
echo "$failures failed"
[ "$failures" -eq 0 ]
