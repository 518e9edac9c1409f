#!/usr/bin/env bash
# The Windows release artifacts: the installer around a given quillmere.exe, and Authenticode
# signatures on both with osslsigncode.
#   release.sh installer <version> <quillmere.exe> <out-setup.exe>
#       Writes the installer (unsigned).
#   release.sh release <version> <quillmere.exe> <out-dir>
#       Writes <out-dir>/quillmere.exe and <out-dir>/Quillmere-<version>-setup.exe: the program is
#       copied and signed first, so the installer ships the signed program; the uninstaller is
#       signed as the installer is made; the installer is signed last.
#   release.sh sign <file>...
#       Signs the files in place.
#
# Signing is configured from the environment only:
#   QUILLMERE_SIGN_CERT + QUILLMERE_SIGN_KEY   PEM certificate (chain) and private key files, or
#   QUILLMERE_SIGN_PKCS12                      a PKCS#12 file;
#   QUILLMERE_SIGN_PASSWORD                    the PKCS#12 (or encrypted key's) password;
#   QUILLMERE_SIGN_TIMESTAMP_URL               an RFC 3161 time-stamping service (optional).
#   QUILLMERE_PRODUCT_ORIGIN                   the product site, in the signature and installer.
# With no certificate configured the files stay unsigned and one message says so; signing with no
# time stamp warns in one line, since such signatures stop verifying when the certificate expires.
# The password never reaches a command line, a file others can read, or the output: osslsigncode
# reads it from a file only this user can read, which exists only while signatures are being
# made. The signing variables are taken out of the environment before anything is started, so no
# program this script runs (makensis, python, osslsigncode) sees them.
#
# The installer is reproducible: the program goes in with the file time SOURCE_DATE_EPOCH gives
# (by default the last commit's time), so one program and one source make the same installer.
# Outside a git checkout and without SOURCE_DATE_EPOCH it carries the program's own file time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
origin=${QUILLMERE_PRODUCT_ORIGIN:-https://quillmere.app}

sign_cert=${QUILLMERE_SIGN_CERT:-}
sign_key=${QUILLMERE_SIGN_KEY:-}
sign_pkcs12=${QUILLMERE_SIGN_PKCS12:-}
sign_password_set=${QUILLMERE_SIGN_PASSWORD+set}
sign_password=${QUILLMERE_SIGN_PASSWORD:-}
sign_timestamp_url=${QUILLMERE_SIGN_TIMESTAMP_URL:-}
unset QUILLMERE_SIGN_CERT QUILLMERE_SIGN_KEY QUILLMERE_SIGN_PKCS12 QUILLMERE_SIGN_PASSWORD \
    QUILLMERE_SIGN_TIMESTAMP_URL

fail() {
    echo "release.sh: $*" >&2
    exit 1
}

work=$(umask 077 && mktemp -d)
trap 'rm -rf "$work"' EXIT

# The signing configuration, checked once: prints "pem", "pkcs12" or "none".
signing_mode() {
    if [ -n "$sign_pkcs12" ] && { [ -n "$sign_cert" ] || [ -n "$sign_key" ]; }; then
        fail "both QUILLMERE_SIGN_PKCS12 and QUILLMERE_SIGN_CERT/QUILLMERE_SIGN_KEY are set; set one"
    fi
    if [ -n "$sign_cert" ] || [ -n "$sign_key" ]; then
        [ -n "$sign_cert" ] && [ -n "$sign_key" ] ||
            fail "QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY go together"
        [ -r "$sign_cert" ] || fail "QUILLMERE_SIGN_CERT: cannot read $sign_cert"
        [ -r "$sign_key" ] || fail "QUILLMERE_SIGN_KEY: cannot read $sign_key"
        echo pem
    elif [ -n "$sign_pkcs12" ]; then
        [ -r "$sign_pkcs12" ] || fail "QUILLMERE_SIGN_PKCS12: cannot read $sign_pkcs12"
        echo pkcs12
    else
        echo none
    fi
}

warn_if_not_timestamped() {
    [ "$1" = none ] || [ -n "$sign_timestamp_url" ] ||
        echo "release.sh: warning: signing with no time stamp (QUILLMERE_SIGN_TIMESTAMP_URL is" \
            "not set): the signatures stop verifying when the certificate expires." >&2
}

# begin_signing <mode>: writes the password, if any, to a new file only this user can read, and
# $work/sign-one, which signs the file it is given in place (into a copy beside it that then
# replaces it, so a failed step leaves the file as it was). makensis runs the same command on the
# uninstaller. end_signing removes the password file: it exists only while signatures are made.
begin_signing() {
    local command=(osslsigncode sign)
    if [ "$1" = pem ]; then
        command+=(-certs "$sign_cert" -key "$sign_key")
    else
        command+=(-pkcs12 "$sign_pkcs12")
    fi
    if [ -n "$sign_password_set" ]; then
        password_file=$(mktemp "$work/password.XXXXXX")
        # printf is a shell builtin: the password is in no process's arguments.
        printf '%s' "$sign_password" >"$password_file"
        command+=(-readpass "$password_file")
    fi
    command+=(-h sha256 -n Quillmere -i "$origin")
    [ -z "$sign_timestamp_url" ] || command+=(-ts "$sign_timestamp_url")
    {
        echo '#!/usr/bin/env bash'
        echo 'set -u'
        printf '%q ' "${command[@]}"
        echo '-in "$1" -out "$1.signing" >"$1.signing.log" 2>&1 ||'
        echo '    { cat "$1.signing.log" >&2; rm -f "$1.signing" "$1.signing.log"; exit 1; }'
        echo 'rm -f "$1.signing.log"'
        echo 'mv -f "$1.signing" "$1"'
    } >"$work/sign-one"
    chmod 700 "$work/sign-one"
}

end_signing() {
    [ -z "${password_file:-}" ] || rm -f "$password_file"
    password_file=
}

# sign_files <mode> <file>...: signs each file in place.
sign_files() {
    local mode=$1
    shift
    if [ "$mode" = none ]; then
        echo "Not signing $(for f in "$@"; do printf '%s ' "$(basename "$f")"; done)- no certificate" \
            "configured (set QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY, or QUILLMERE_SIGN_PKCS12)."
        return 0
    fi
    begin_signing "$mode"
    local file
    for file in "$@"; do
        "$work/sign-one" "$file" || { end_signing; fail "signing $file failed"; }
        echo "Signed $file${sign_timestamp_url:+ (time-stamped)}"
    done
    end_signing
}

# make_installer <version> <exe> <out> [<signing mode>]: with a signing mode other than none, the
# uninstaller inside is signed as makensis makes it.
make_installer() {
    local version=$1 exe=$2 out=$3 mode=${4:-none}
    [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version \"$version\" is not three numbers"
    [ -f "$exe" ] || fail "no program at $exe"
    local icons="$root/resources/icons"
    python3 "$here/make_icon.py" "$work/quillmere.ico" "$icons/quillmere-256.png" \
        "$icons/quillmere-64.png" "$icons/quillmere-48.png" "$icons/quillmere-32.png" \
        "$icons/quillmere-16.png"
    python3 "$here/make_wizard_bitmap.py" "$work/wizard.bmp" "$icons/quillmere-256.png"
    # makensis keeps each file's time in the installer, for the copy it writes out: a copy of the
    # program and the page image with the source's time go in, never the build's own files.
    # Outside a git checkout, with no SOURCE_DATE_EPOCH, the program's own time goes in.
    local epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
    [ -z "$epoch" ] || [[ $epoch =~ ^[0-9]+$ ]] ||
        fail "SOURCE_DATE_EPOCH is \"$epoch\", not a time in seconds since 1970"
    rm -f "$work/quillmere.exe"
    cp -p "$exe" "$work/quillmere.exe"
    [ -z "$epoch" ] || touch -d "@$epoch" "$work/quillmere.exe" "$work/wizard.bmp"
    mkdir -p "$(dirname "$out")"
    local signing=()
    if [ "$mode" != none ]; then
        begin_signing "$mode"
        signing=("-DSIGN_UNINSTALLER=$work/sign-one")
    fi
    makensis -V2 -NOCD "-DVERSION=$version" "-DEXE=$work/quillmere.exe" \
        "-DICON=$work/quillmere.ico" "-DWIZARD=$work/wizard.bmp" "-DORIGIN=$origin" \
        "-DOUTFILE=$(realpath -m "$out")" \
        "${signing[@]}" "$here/quillmere.nsi" >"$work/makensis.log" 2>&1 ||
        { end_signing; cat "$work/makensis.log" >&2; fail "makensis failed"; }
    end_signing
    echo "Wrote $out${signing:+ (its uninstaller signed)}"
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
    warn_if_not_timestamped "$mode"
    mkdir -p "$out"
    rm -f "$out/quillmere.exe" "$out"/Quillmere-*-setup.exe
    cp "$exe" "$out/quillmere.exe"
    if [ "$mode" = none ]; then
        make_installer "$version" "$out/quillmere.exe" "$out/Quillmere-$version-setup.exe"
        sign_files none "$out/quillmere.exe" "$out/Quillmere-$version-setup.exe"
    else
        sign_files "$mode" "$out/quillmere.exe"
        make_installer "$version" "$out/quillmere.exe" "$out/Quillmere-$version-setup.exe" "$mode"
        sign_files "$mode" "$out/Quillmere-$version-setup.exe"
    fi
    ;;
sign)
    [ $# -ge 1 ] || fail "usage: release.sh sign <file>..."
    mode=$(signing_mode)
    warn_if_not_timestamped "$mode"
    sign_files "$mode" "$@"
    ;;
*)
    fail "unknown command \"$command\"; use installer, release or sign"
    ;;
esac
