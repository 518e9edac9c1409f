#!/usr/bin/env bash
# The signing step on this build's program and installer, with a throw-away CA, code-signing
# certificate and time-stamping service made here: nothing configured (unsigned, one message),
# PEM files with an RFC 3161 time stamp, a PKCS#12 file with a password (never on a command line,
# in the output or in any child's environment, and in a file that lives only for its step), and
# the configurations that must fail without touching the file. The signed program must still pass
# the resource check. The PKCS#12 release is left in <out-dir>, with the test CA, for the wine
# test that installs and starts it and checks the uninstaller it writes out.
#   signing_test.sh <release.sh> <version> <quillmere.exe> <setup.exe> <check_executable.py> <out-dir>
set -u
release=$1 version=$2 exe=$3 installer=$4 check=$5 out=$6
python=${QUILLMERE_HOST_PYTHON:-/usr/bin/python3}
setup="Quillmere-$version-setup.exe"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
unset QUILLMERE_SIGN_CERT QUILLMERE_SIGN_KEY QUILLMERE_SIGN_PKCS12 QUILLMERE_SIGN_PASSWORD \
    QUILLMERE_SIGN_TIMESTAMP_URL

scratch=$(mktemp -d)
tsa_pid=
cleanup() {
    [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

# The CA, a code-signing certificate and a time-stamping certificate under it.
certificate() { # <name> <subject> <extended key usage>
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null &&
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
            "$3" >"$1.ext" &&
        openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Quillmere Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null &&
    certificate signer "Quillmere Test Signer" codeSigning &&
    certificate tsa "Quillmere Test TSA" critical,timeStamping || {
    echo "could not make the test certificates"
    exit 1
}
password='p@ss w0rd "$HOME" `x`'
export password
openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.p12 \
    -passout env:password || exit 1

echo 01 >tsa.serial
cat >tsa.cnf <<EOF
[ tsa ]
default_tsa = quillmere_test
[ quillmere_test ]
serial = $scratch/tsa.serial
signer_cert = $scratch/tsa.pem
certs = $scratch/ca.pem
signer_key = $scratch/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
"$python" "$(dirname "$0")/tsa_server.py" tsa.cnf tsa.port 2>tsa.log &
tsa_pid=$!
for _ in $(seq 100); do [ -s tsa.port ] && break; sleep 0.1; done
[ -s tsa.port ] || { echo "the time-stamping service did not start"; exit 1; }
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

# osslsigncode as the step sees it: each call's arguments, its password file's mode and the names
# of any signing variables in its environment recorded, and a password file of an earlier call
# that is still there when a later one starts reported as leaked: each must exist only while its
# own signatures are made. The test's own checks call the real one.
osslsigncode=$(command -v osslsigncode)
mkdir bin
cat >bin/osslsigncode <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$scratch/calls"
env | sed -n 's/^\(QUILLMERE_SIGN_[A-Z0-9_]*\)=.*/\1/p' >>"$scratch/signing-environment"
previous=
password=
for argument in "\$@"; do
    [ "\$previous" = -readpass ] && password=\$argument
    previous=\$argument
done
if [ -n "\$password" ]; then
    if [ -f "$scratch/password-files" ]; then
        while read -r _ _ earlier; do
            [ "\$earlier" = "\$password" ] || [ ! -e "\$earlier" ] || echo "\$earlier" >>"$scratch/leaked"
        done <"$scratch/password-files"
    fi
    stat -c '%a %U %n' "\$password" >>"$scratch/password-files"
fi
exec $osslsigncode "\$@"
EOF
chmod +x bin/osslsigncode
PATH="$scratch/bin:$PATH"

# verify <file> <timestamped: yes|no>
verify() {
    local report
    if ! report=$("$osslsigncode" verify -CAfile ca.pem -TSA-CAfile ca.pem -in "$1" 2>&1); then
        fail "$1 does not verify against the test CA: $(tail -5 <<<"$report")"
    elif [ "$(timestamped "$1")" != "$2" ]; then
        fail "$1: time-stamped is \"$(timestamped "$1")\", wanted \"$2\""
    fi
}

# Whether the signature carries an RFC 3161 time-stamp token among its unsigned attributes (as
# signtool and osslsigncode add it), read from the signature's ASN.1.
timestamped() {
    rm -f "$scratch/signature.der"
    "$osslsigncode" extract-signature -in "$1" -out "$scratch/signature.der" >/dev/null 2>&1 &&
        openssl asn1parse -inform DER -in "$scratch/signature.der" 2>/dev/null |
        grep -q "1.3.6.1.4.1.311.3.3.1\|id-smime-aa-timeStampToken" && echo yes || echo no
}

unsigned() {
    ! "$osslsigncode" extract-signature -in "$1" -out "$scratch/extracted" >/dev/null 2>&1
}

resources_pass() {
    "$python" "$check" "$1" >check.log 2>&1 || fail "the signed program fails the resource check: $(cat check.log)"
}

echo "== nothing configured"
output=$(bash "$release" release "$version" "$exe" none 2>&1) || fail "release failed: $output"
[ "$(grep -c "Not signing" <<<"$output")" = 1 ] || fail "wanted one \"Not signing\" message: $output"
grep -q "QUILLMERE_SIGN_CERT" <<<"$output" || fail "the message does not say what to set: $output"
cmp -s "$exe" none/quillmere.exe || fail "the unsigned release program differs from the build's"
for f in none/quillmere.exe "none/$setup"; do unsigned "$f" || fail "$f is signed"; done
[ ! -e calls ] || fail "osslsigncode ran with nothing configured"

echo "== PEM certificate and key, time-stamped"
output=$(QUILLMERE_SIGN_CERT=$scratch/signer.pem QUILLMERE_SIGN_KEY=$scratch/signer.key \
    QUILLMERE_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat tsa.port)" \
    bash "$release" release "$version" "$exe" pem 2>&1) || fail "release failed: $output"
for f in pem/quillmere.exe "pem/$setup"; do verify "$f" yes; done
resources_pass pem/quillmere.exe
grep -q "warning" <<<"$output" && fail "a warning for a time-stamped release: $output"

echo "== PKCS#12 file with a password, no time stamp"
rm -f calls password-files
rm -rf "$out"
output=$(QUILLMERE_SIGN_PKCS12=$scratch/signer.p12 QUILLMERE_SIGN_PASSWORD=$password \
    bash "$release" release "$version" "$exe" "$out" 2>&1) || fail "release failed: $output"
for f in "$out/quillmere.exe" "$out/$setup"; do verify "$f" no; done
resources_pass "$out/quillmere.exe"
# The uninstaller inside the installer is checked by the wine test that installs this release.
cp ca.pem "$out/ca.pem"
[ "$(grep -c "warning: signing with no time stamp" <<<"$output")" = 1 ] ||
    fail "wanted one warning about the missing time stamp: $output"
# The program, the uninstaller as makensis makes it, then the installer.
[ "$(wc -l <calls)" = 3 ] || fail "wanted three signing calls: $(cat calls)"
grep -qF "$password" calls && fail "the password was on osslsigncode's command line"
grep -qF "$password" <<<"$output" && fail "the password was in the output"
while read -r mode owner file; do
    [ "$mode $owner" = "600 $(id -un)" ] || fail "the password file $file was $mode $owner"
done <password-files
[ "$(cut -d' ' -f3 password-files | sort -u | wc -l)" = 3 ] ||
    fail "the password did not go through a -readpass file for each step: $(cat password-files)"

echo "== a signed file replaces the old one whole, never rewritten in place"
cp "$installer" replaced.exe
exec 3<replaced.exe
output=$(QUILLMERE_SIGN_PKCS12=$scratch/signer.p12 QUILLMERE_SIGN_PASSWORD=$password \
    bash "$release" sign replaced.exe 2>&1) || fail "signing failed: $output"
verify replaced.exe no
cmp -s "$installer" /dev/fd/3 || fail "the file was rewritten in place: a reader saw it change"
exec 3<&-

echo "== configurations that must fail, leaving the file as it was"
# <expected text in the message> <environment assignments...>
while IFS='|' read -r expected settings; do
    cp "$installer" target.exe
    # shellcheck disable=SC2086 # the settings are words without spaces
    output=$(env $settings bash "$release" sign target.exe 2>&1) && fail "[$settings] signed: $output"
    grep -qF "$expected" <<<"$output" || fail "[$settings] message lacks \"$expected\": $output"
    grep -qF not-the-password <<<"$output" && fail "[$settings] the password was in the output"
    cmp -s "$installer" target.exe || fail "[$settings] the file was changed"
done <<EOF
QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY go together|QUILLMERE_SIGN_CERT=$scratch/signer.pem
QUILLMERE_SIGN_KEY: cannot read|QUILLMERE_SIGN_CERT=$scratch/signer.pem QUILLMERE_SIGN_KEY=$scratch/missing.key
set one|QUILLMERE_SIGN_PKCS12=$scratch/signer.p12 QUILLMERE_SIGN_CERT=$scratch/signer.pem
signing target.exe failed|QUILLMERE_SIGN_PKCS12=$scratch/signer.p12 QUILLMERE_SIGN_PASSWORD=not-the-password
EOF

# Checked over every run above.
[ ! -s leaked ] || fail "a password file outlived its signing step: $(sort -u leaked)"
[ ! -s signing-environment ] ||
    fail "osslsigncode saw signing variables: $(sort -u signing-environment | tr '\n' ' ')"

if [ "$failures" -gt 0 ]; then
    echo "$failures signing check(s) failed"
    exit 1
fi
echo "all signing checks passed"
