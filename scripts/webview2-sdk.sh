#!/usr/bin/env bash
# Obtains Microsoft's WebView2 SDK (the NuGet package Microsoft.Web.WebView2) at the version pinned
# here, with the dotnet client, checks the package file against the SHA-512 pinned here, and
# prints a folder holding the files the build uses, taken out of that checked package file on
# every run:
#   build/native/x64/WebView2Loader.dll, build/native/include/WebView2.h and the .nuspec
# (nothing else).
# The folder the client unpacks the package into is never used, since a file changed there since
# the restore would go unseen. The SDK is a build dependency: its files live in the build tree
# only.
#
#   bash scripts/webview2-sdk.sh [folder]   obtain it under folder (default build/webview2-sdk)
#   bash scripts/webview2-sdk.sh --version  print the pinned version
# QUILLMERE_DOTNET names the dotnet client to use (default: dotnet on PATH).
#
# Exits 0 with the folder as the only line on standard output; otherwise with one line on
# standard error saying why, and a status that tells the cases apart:
#   3  dotnet is not installed (and no checked package is at hand)
#   4  the package (restored now, or at hand when dotnet is not installed) does not have the
#      pinned SHA-512: nothing of it is kept or used
#   1  anything else (the restore failed, say for want of a network)
set -eu

# The one place that names the SDK: its version and the SHA-512 of its .nupkg file (as sha512sum
# prints it).
version=1.0.4314.35
sha512=70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433

package=Microsoft.Web.WebView2
if [ "${1:-}" = --version ]; then
    echo "$version"
    exit 0
fi
cd "$(dirname "$0")/.."
root=${1:-build/webview2-sdk}
mkdir -p "$root"
root=$(cd "$root" && pwd)
restored="$root/packages/microsoft.web.webview2/$version"
nupkg="$restored/microsoft.web.webview2.$version.nupkg"
sdk="$root/sdk/$version"
dotnet=${QUILLMERE_DOTNET:-dotnet}

fail() {
    local status=$1
    shift
    echo "webview2-sdk: $*" >&2
    exit "$status"
}

# take_out: reads the package file once, checks those bytes against the pinned SHA-512 and makes
# $sdk hold exactly the files the build uses, as they are in those same bytes: a file that
# differs is written again (so the build sees it change), one that matches is left as it is (so
# a rerun rebuilds nothing), and anything else in the folder is deleted. Exits 3 when there is
# no package file, 4 when its hash is not the pinned one (printing the hash it has).
take_out() {
    /usr/bin/python3 - "$nupkg" "$sha512" "$sdk" <<'EOF'
import hashlib, io, os, sys, zipfile

nupkg, pinned, out = sys.argv[1:]
try:
    with open(nupkg, "rb") as file:
        data = file.read()
except FileNotFoundError:
    sys.exit(3)
actual = hashlib.sha512(data).hexdigest()
if actual != pinned:
    print(actual)
    sys.exit(4)
# Package entry (as NuGet spells it, in any case) -> file in the folder.
wanted = {"build/native/x64/webview2loader.dll": "build/native/x64/WebView2Loader.dll",
          "build/native/include/webview2.h": "build/native/include/WebView2.h",
          "microsoft.web.webview2.nuspec": "microsoft.web.webview2.nuspec"}
files = {}
with zipfile.ZipFile(io.BytesIO(data)) as archive:
    for entry in archive.infolist():
        name = wanted.get(entry.filename.lower())
        if name is not None:
            files[name] = archive.read(entry)
missing = sorted(set(wanted.values()) - set(files))
if missing:
    print("webview2-sdk: the package has no " + ", ".join(missing), file=sys.stderr)
    sys.exit(1)
keep = {os.path.join(out, name) for name in files}
for folder, subfolders, names in os.walk(out, topdown=False):
    for name in names:
        path = os.path.join(folder, name)
        if path not in keep:
            os.remove(path)
    for name in subfolders:
        path = os.path.join(folder, name)
        if os.path.islink(path):
            os.remove(path)
        elif not os.listdir(path):
            os.rmdir(path)
for name, content in files.items():
    path = os.path.join(out, name)
    if os.path.islink(path):
        os.remove(path)
    try:
        with open(path, "rb") as file:
            if file.read() == content:
                continue
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "wb") as file:
        file.write(content)
    os.replace(path + ".new", path)
EOF
}

status=0
actual=$(take_out) || status=$?
if [ "$status" = 3 ] || [ "$status" = 4 ]; then
    if ! command -v "$dotnet" >/dev/null 2>&1; then
        # A package file at hand that is not the pinned one is the alarm, whatever else is
        # missing: never the "no dotnet" case, which builds without the loader.
        [ "$status" = 3 ] ||
            fail 4 "$nupkg does not have the pinned SHA-512 (got $actual), and dotnet is not" \
                "installed to restore $package $version again; nothing of it was used"
        fail 3 "dotnet is not installed, so the NuGet package $package $version cannot be" \
            "restored. Install the .NET SDK, or restore $package version $version from NuGet" \
            "yourself, check that the .nupkg's sha512sum is $sha512, unzip it (a .nupkg is a" \
            "zip) and pass that folder as QUILLMERE_WEBVIEW2_SDK."
    fi
    rm -rf "$root/packages" "$root/project" "$sdk"
    mkdir -p "$root/project"
    # A throw-away project whose one reference is the package; the client restores it into a
    # folder of our own instead of the user's global package cache. The target framework is the
    # installed SDK's own, so the restore needs nothing from the network but the package.
    major=$("$dotnet" --version 2>/dev/null | cut -d. -f1)
    [ -n "$major" ] || fail 1 "dotnet --version printed nothing; is the .NET SDK installed?"
    cat >"$root/project/sdk.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net$major.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="$package" Version="[$version]" />
  </ItemGroup>
</Project>
EOF
    if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
        "$dotnet" restore "$root/project/sdk.csproj" --packages "$root/packages" \
        >"$root/restore.log" 2>&1; then
        fail 1 "dotnet restore of $package $version failed; see $root/restore.log"
    fi
    status=0
    actual=$(take_out) || status=$?
fi
case "$status" in
0) echo "$sdk" ;;
3) fail 1 "dotnet restored no $nupkg; see $root/restore.log" ;;
4)
    rm -rf "$root/packages"
    fail 4 "$package $version does not have the pinned SHA-512 (got $actual);" \
        "nothing of it was kept or used"
    ;;
*) fail 1 "could not take the SDK's files out of $nupkg" ;;
esac
