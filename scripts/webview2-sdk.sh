#!/usr/bin/env bash
# Obtains Microsoft's WebView2 SDK (the NuGet package Microsoft.Web.WebView2) at the version pinned
# here, with the dotnet client, checks the package file against the SHA-512 pinned here, and prints
# the folder it is unpacked in (build/native/x64/WebView2Loader.dll and
# build/native/include/WebView2.h are inside). The SDK is a build dependency: its files live in the
# build tree only.
#
#   bash scripts/webview2-sdk.sh [folder]   obtain it under folder (default build/webview2-sdk)
#   bash scripts/webview2-sdk.sh --version  print the pinned version
#
# Exits 0 with the unpacked folder as the only line on standard output; otherwise exits 1 with one
# line on standard error saying why.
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
unpacked="$root/packages/microsoft.web.webview2/$version"
nupkg="$unpacked/microsoft.web.webview2.$version.nupkg"

fail() {
    echo "webview2-sdk: $*" >&2
    exit 1
}

# The package file is checked every time, so a folder changed since it was obtained is not used.
verify() {
    [ -f "$nupkg" ] || return 1
    local actual
    actual=$(sha512sum "$nupkg" | cut -d' ' -f1)
    [ "$actual" = "$sha512" ]
}

if ! verify; then
    if ! command -v dotnet >/dev/null 2>&1; then
        fail "dotnet is not installed; get $package $version by hand instead: download" \
            "https://www.nuget.org/api/v2/package/$package/$version, check that its sha512sum is" \
            "$sha512, unzip it (a .nupkg is a zip) and pass that folder as QUILLMERE_WEBVIEW2_SDK"
    fi
    rm -rf "$root/packages" "$root/project"
    mkdir -p "$root/project"
    # A throw-away project whose one reference is the package; the client restores it into a
    # folder of our own instead of the user's global package cache. The target framework is the
    # installed SDK's own, so the restore needs nothing from the network but the package.
    major=$(dotnet --version 2>/dev/null | cut -d. -f1)
    [ -n "$major" ] || fail "dotnet --version printed nothing; is the .NET SDK installed?"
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
        dotnet restore "$root/project/sdk.csproj" --packages "$root/packages" \
        >"$root/restore.log" 2>&1; then
        fail "dotnet restore of $package $version failed; see $root/restore.log"
    fi
    if ! verify; then
        actual=$(sha512sum "$nupkg" 2>/dev/null | cut -d' ' -f1 || true)
        rm -rf "$root/packages"
        fail "$package $version does not have the pinned SHA-512 (got ${actual:-no package file});" \
            "nothing of it was kept"
    fi
fi
[ -f "$unpacked/build/native/x64/WebView2Loader.dll" ] ||
    fail "$unpacked has no build/native/x64/WebView2Loader.dll"
[ -f "$unpacked/build/native/include/WebView2.h" ] ||
    fail "$unpacked has no build/native/include/WebView2.h"
echo "$unpacked"
