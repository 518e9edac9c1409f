#!/usr/bin/env bash
# The Windows release artifacts: the installer around a given quillmere.exe, and Authenticode
# signatures on both with osslsigncode.
#   release.sh installer <version> <quillmere.exe> <out-setup.exe>
#       Writes the installer (unsigned).
#   release.sh release <version> <quillmere.exe> <out-dir>
#       Writes <out-dir>/quillmere.exe and <out-dir>/Quillmere-<version>-setup.exe: the program is
#       copied and signed first, so the installer ships the signed program, and is signed last.
#   release.sh sign <file>...
#       Signs the files in place.
#
# Signing is configured from the environment only:
#   QUILLMERE_SIGN_CERT + QUILLMERE_SIGN_KEY   PEM certificate (chain) and private key files, or
#   QUILLMERE_SIGN_PKCS12                      a PKCS#12 file;
#   QUILLMERE_SIGN_PASSWORD                    the PKCS#12 (or encrypted key's) password;
#   QUILLMERE_SIGN_TIMESTAMP_URL               an RFC 3161 time-stamping service (optional).
#   QUILLMERE_PRODUCT_ORIGIN                   the product site, in the signature and installer.
# With no certificate configured the files stay unsigned and one message says so. The password
# never reaches a command line, a file others can read, or the output: osslsigncode reads it
# from a file only this user can read, in a folder made for this run and removed with it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
origin=${QUILLMERE_PRODUCT_ORIGIN:-https://quillmere.app}

fail() {
    echo "release.sh: $*" >&2
    exit 1
}

work=$(umask 077 && mktemp -d)
trap 'rm -rf "$work"' EXIT

# The signing configuration, checked once: prints "pem", "pkcs12" or "none".
signing_mode() {
    local cert=${QUILLMERE_SIGN_CERT:-} key=${QUILLMERE_SIGN_KEY:-} p12=${QUILLMERE_SIGN_PKCS12:-}
    if [ -n "$p12" ] && { [ -n "$cert" ] || [ -n "$key" ]; }; then
        fail "both QUILLMERE_SIGN_PKCS12 and QUILLMERE_SIGN_CERT/QUILLMERE_SIGN_KEY are set; set one"
    fi
    if [ -n "$cert" ] || [ -n "$key" ]; then
        [ -n "$cert" ] && [ -n "$key" ] || fail "QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY go together"
        [ -r "$cert" ] || fail "QUILLMERE_SIGN_CERT: cannot read $cert"
        [ -r "$key" ] || fail "QUILLMERE_SIGN_KEY: cannot read $key"
        echo pem
    elif [ -n "$p12" ]; then
        [ -r "$p12" ] || fail "QUILLMERE_SIGN_PKCS12: cannot read $p12"
        echo pkcs12
    else
        echo none
    fi
}

# sign_files <mode> <file>...: each file is signed into a copy that then replaces it, so a failed
# step leaves the file as it was.
sign_files() {
    local mode=$1
    shift
    if [ "$mode" = none ]; then
        echo "Not signing $(for f in "$@"; do printf '%s ' "$(basename "$f")"; done)- no certificate" \
            "configured (set QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY, or QUILLMERE_SIGN_PKCS12)."
        return 0
    fi
    local credentials=()
    if [ "$mode" = pem ]; then
        credentials=(-certs "$QUILLMERE_SIGN_CERT" -key "$QUILLMERE_SIGN_KEY")
    else
        credentials=(-pkcs12 "$QUILLMERE_SIGN_PKCS12")
    fi
    if [ -n "${QUILLMERE_SIGN_PASSWORD+set}" ]; then
        # printf is a shell builtin: the password is in no process's arguments.
        (umask 077 && printf '%s' "$QUILLMERE_SIGN_PASSWORD" >"$work/password")
        credentials+=(-readpass "$work/password")
    fi
    local timestamp=()
    if [ -n "${QUILLMERE_SIGN_TIMESTAMP_URL:-}" ]; then
        timestamp=(-ts "$QUILLMERE_SIGN_TIMESTAMP_URL")
    fi
    local file
    for file in "$@"; do
        rm -f "$work/signed"
        osslsigncode sign "${credentials[@]}" -h sha256 -n Quillmere -i "$origin" \
            "${timestamp[@]}" -in "$file" -out "$work/signed" >"$work/log" 2>&1 ||
            { cat "$work/log" >&2; rm -f "$work/password"; fail "signing $file failed"; }
        cat "$work/signed" >"$file"
        echo "Signed $file${timestamp:+ (time-stamped)}"
    done
    rm -f "$work/password"
}

# make_installer <version> <exe> <out>
make_installer() {
    local version=$1 exe=$2 out=$3
    [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version \"$version\" is not three numbers"
    [ -f "$exe" ] || fail "no program at $exe"
    local icons="$root/resources/icons"
    python3 "$here/make_icon.py" "$work/quillmere.ico" "$icons/quillmere-256.png" \
        "$icons/quillmere-64.png" "$icons/quillmere-48.png" "$icons/quillmere-32.png" \
        "$icons/quillmere-16.png"
    mkdir -p "$(dirname "$out")"
    makensis -V2 -NOCD "-DVERSION=$version" "-DEXE=$(realpath "$exe")" \
        "-DICON=$work/quillmere.ico" "-DORIGIN=$origin" "-DOUTFILE=$(realpath -m "$out")" \
        "$here/quillmere.nsi" >"$work/makensis.log" 2>&1 ||
        { cat "$work/makensis.log" >&2; fail "makensis failed"; }
    echo "Wrote $out"
}

[ $# -ge 1 ] || fail "usage: release.sh installer|release|sign ..."
command=$1
shift
case "$command" in
installer)
    [ $# -eq 3 ] || fail "usage: release.sh installer <version> <quillmere.exe> <out-setup.exe>"
    make_installer "$@"
    ;;
release)
    [ $# -eq 3 ] || fail "usage: release.sh release <version> <quillmere.exe> <out-dir>"
    version=$1 exe=$2 out=$3
    mode=$(signing_mode)
    mkdir -p "$out"
    rm -f "$out/quillmere.exe" "$out"/Quillmere-*-setup.exe
    cp "$exe" "$out/quillmere.exe"
    if [ "$mode" = none ]; then
        make_installer "$version" "$out/quillmere.exe" "$out/Quillmere-$version-setup.exe"
        sign_files none "$out/quillmere.exe" "$out/Quillmere-$version-setup.exe"
    else
        sign_files "$mode" "$out/quillmere.exe"
        make_installer "$version" "$out/quillmere.exe" "$out/Quillmere-$version-setup.exe"
        sign_files "$mode" "$out/Quillmere-$version-setup.exe"
    fi
    ;;
sign)
    [ $# -ge 1 ] || fail "usage: release.sh sign <file>..."
    mode=$(signing_mode)
    sign_files "$mode" "$@"
    ;;
*)
    fail "unknown command \"$command\"; use installer, release or sign"
    ;;
esac
