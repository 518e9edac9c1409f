#!/usr/bin/env bash
# How scripts/webview2-sdk.sh and scripts/package.sh meet a WebView2 SDK package that is good,
# changed after it was unpacked, not the pinned one, unobtainable, or out of reach for want of
# dotnet. Offline and quick: the scripts run from a copy of the source tree whose pinned SHA-512
# is that of a small package made here, with a stand-in dotnet that "restores" a given file, a
# stand-in install-deps.sh and a stand-in cmake that only records that it was run.
#   sdk_script_test.sh <source dir>
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

tree=$work/tree
mkdir -p "$tree/scripts" "$work/bin"
cp "$source_dir/scripts/webview2-sdk.sh" "$source_dir/scripts/package.sh" "$tree/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/install-deps.sh"
version=$(bash "$tree/scripts/webview2-sdk.sh" --version)

# A package with the layout of Microsoft's (and one file more that must not be taken), and a
# copy of it with one byte changed.
/usr/bin/python3 - "$work/good.nupkg" "$work/bad.nupkg" <<'EOF'
import sys, zipfile
good, bad = sys.argv[1:]
entries = {"Microsoft.Web.WebView2.nuspec": b"<version>test</version>",
           "build/native/x64/WebView2Loader.dll": b"MZ the x64 loader",
           "build/native/include/WebView2.h": b"// the header",
           "runtimes/win-x64/native/WebView2Loader.dll": b"MZ not this one"}
for path, last in ((good, b"\n"), (bad, b"!")):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries.items():
            archive.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data + last)
EOF
pinned=$(sha512sum "$work/good.nupkg" | cut -d' ' -f1)
sed -i "s/^sha512=.*/sha512=$pinned/" "$tree/scripts/webview2-sdk.sh"

# The stand-in dotnet: restores $FAKE_NUPKG where the real client puts the package, or fails
# when it is "fail".
cat >"$work/bin/dotnet" <<EOF
#!/usr/bin/env bash
[ "\$1" = --version ] && { echo 8.0.100; exit 0; }
[ "\$1" = restore ] || exit 1
[ "\$FAKE_NUPKG" = fail ] && { echo "no network"; exit 1; }
folder="\$4/microsoft.web.webview2/$version"
mkdir -p "\$folder/build/native/x64"
cp "\$FAKE_NUPKG" "\$folder/microsoft.web.webview2.$version.nupkg"
# What the client unpacks beside it, which the script must not use.
printf 'MZ the x64 loader\n' >"\$folder/build/native/x64/WebView2Loader.dll"
EOF
# The stand-in cmake records that the build was started, and with what.
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "\$@" >>"$work/cmake-ran"
exit 1
EOF
chmod +x "$work/bin/dotnet" "$work/bin/cmake"
export QUILLMERE_DOTNET=$work/bin/dotnet
root=$tree/build/webview2-sdk

sdk() { # sdk <nupkg to restore>: runs webview2-sdk.sh; sets out, err, status
    status=0
    out=$(FAKE_NUPKG=$1 bash "$tree/scripts/webview2-sdk.sh" 2>"$work/err") || status=$?
    err=$(cat "$work/err")
}
# Whether the folder holds exactly the three files, as the good package has them.
holds_the_package() {
    [ "$(cd "$1" && find . -type f | sort | tr '\n' ' ')" = \
        "./build/native/include/WebView2.h ./build/native/x64/WebView2Loader.dll ./microsoft.web.webview2.nuspec " ] &&
        [ "$(cat "$1/build/native/x64/WebView2Loader.dll")" = "MZ the x64 loader" ] &&
        [ "$(cat "$1/build/native/include/WebView2.h")" = "// the header" ]
}

# The good package: its files, from the package file itself.
sdk "$work/good.nupkg"
[ "$status" = 0 ] || fail "good package: status $status ($err)"
holds_the_package "$out" || fail "good package: the folder does not hold the package's files"
restored=$root/packages/microsoft.web.webview2/$version

# Files changed after the restore: the unpacked ones, and the ones handed out last time, with a
# file added. The next run hands out the package's own bytes again, and only those.
echo x >>"$restored/build/native/x64/WebView2Loader.dll"
echo x >>"$out/build/native/x64/WebView2Loader.dll"
echo '#define CHANGED' >>"$out/build/native/include/WebView2.h"
mkdir -p "$out/runtimes/win-x64/native"
echo planted >"$out/runtimes/win-x64/native/WebView2Loader.dll"
sdk "$work/good.nupkg"
[ "$status" = 0 ] || fail "changed files: status $status ($err)"
holds_the_package "$out" || fail "changed files: a changed or added file was handed out"

# A changed package file on disk is restored again.
echo x >>"$restored/microsoft.web.webview2.$version.nupkg"
sdk "$work/good.nupkg"
[ "$status" = 0 ] && holds_the_package "$out" || fail "changed package file: not restored again"

# A restore that brings a package without the pinned hash: status 4, nothing kept.
rm -rf "$root/packages"
sdk "$work/bad.nupkg"
[ "$status" = 4 ] || fail "wrong hash: status $status, wanted 4"
grep -q "does not have the pinned SHA-512" <<<"$err" || fail "wrong hash: said \"$err\""
[ ! -e "$root/packages" ] && [ ! -e "$root/sdk/$version" ] || fail "wrong hash: files were kept"

# No network: status 1.
sdk fail
[ "$status" = 1 ] || fail "failed restore: status $status, wanted 1"

# No dotnet: status 3, and the package named by id and pinned version, from NuGet, with no
# address.
QUILLMERE_DOTNET=$work/no-dotnet sdk "$work/good.nupkg"
[ "$status" = 3 ] || fail "no dotnet: status $status, wanted 3"
for text in "dotnet is not installed" "Microsoft.Web.WebView2" "$version" "from NuGet"; do
    grep -qF "$text" <<<"$err" || fail "no dotnet: \"$text\" is not in \"$err\""
done
! grep -q "http" <<<"$err" || fail "no dotnet: the message gives an address: \"$err\""

# No dotnet, and a package file at hand that is not the pinned one: status 4, never the
# "no dotnet" case that builds without the loader.
sdk "$work/good.nupkg"
cp "$work/bad.nupkg" "$restored/microsoft.web.webview2.$version.nupkg"
QUILLMERE_DOTNET=$work/no-dotnet sdk "$work/good.nupkg"
[ "$status" = 4 ] || fail "no dotnet, changed package file: status $status, wanted 4"
grep -q "does not have the pinned SHA-512" <<<"$err" ||
    fail "no dotnet, changed package file: said \"$err\""

# package.sh: a package without the pinned hash stops it before anything is built, and so does a
# failed restore; without dotnet it builds without the loader and says why.
package() { # package <nupkg to restore>: runs package.sh; sets status, err
    rm -f "$work/cmake-ran"
    status=0
    FAKE_NUPKG=$1 PATH="$work/bin:$PATH" SOURCE_DATE_EPOCH=1700000000 \
        bash "$tree/scripts/package.sh" >"$work/out" 2>"$work/err" || status=$?
    err=$(cat "$work/err")
}
for case in "$work/bad.nupkg:does NOT have its pinned SHA-512" "fail:could not be obtained"; do
    rm -rf "$root/packages"
    package "${case%%:*}"
    [ "$status" != 0 ] || fail "package.sh, ${case#*:}: status 0"
    grep -qF "${case#*:}" <<<"$err" || fail "package.sh: \"${case#*:}\" is not in \"$err\""
    [ ! -e "$work/cmake-ran" ] || fail "package.sh, ${case#*:}: it went on to build"
done
QUILLMERE_DOTNET=$work/no-dotnet package "$work/good.nupkg"
grep -qF "no WebView2 SDK (dotnet is not installed)" <<<"$err" ||
    fail "package.sh without dotnet: does not say why there is no loader: \"$err\""
grep -qE -- "-DQUILLMERE_WEBVIEW2_LOADER=( |$)" "$work/cmake-ran" 2>/dev/null ||
    fail "package.sh without dotnet: the build was not started without a loader"

[ "$failures" = 0 ] && echo "All cases passed."
exit "$failures"
