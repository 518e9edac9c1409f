#!/usr/bin/env bash
# Configures the project with a table of QUILLMERE_PRODUCT_ORIGIN values: each bad one must stop
# the configure step with the setting's message, each good one must pass it.
#   check-product-origin.sh <source-dir> <scratch-dir>
set -u
src=$1
scratch=$2
failures=0
check() {
    local expect=$1 value=$2
    rm -rf "$scratch"
    if out=$(cmake -S "$src" -B "$scratch" -G Ninja -DQUILLMERE_TESTS=OFF \
        "-DQUILLMERE_PRODUCT_ORIGIN=$value" 2>&1); then
        result=pass
    else
        result=fail
    fi
    if [ "$result" = fail ] && ! grep -q 'QUILLMERE_PRODUCT_ORIGIN is' <<<"$out"; then
        result="fail without the setting's message"
    fi
    if [ "$result" != "$expect" ]; then
        echo "QUILLMERE_PRODUCT_ORIGIN=\"$value\": expected $expect, got $result"
        failures=$((failures + 1))
    fi
}
check fail "http://quillmere.app"
check fail "https://quillmere.app/"
check fail "https://quillmere.app/app"
check fail "quillmere.app"
check fail "https://"
check fail ""
check fail "https://quill mere.app"
check pass "https://quillmere.app"
check pass "https://www.example-host.com"
rm -rf "$scratch"
echo "$((9 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
