#!/usr/bin/env bash
# Builds the PE header reader's fuzz target with clang and runs it for a while.
#   pe_image_fuzz.sh BUILD_DIR SECONDS [extra libFuzzer options...]
# Exits 77 (a skip for CTest) when clang or its libFuzzer runtime is missing.
set -eu
build_dir=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

. "$root/cmake/find_clang.sh"

mkdir -p "$build_dir/seeds" "$build_dir/corpus"
sources=("$here/pe_image_fuzz.cpp" "$root/win32/loader/pe_image.cpp")
flags=(-std=c++20 -I"$root" -g -fno-omit-frame-pointer)
"$clang" "${flags[@]}" -O1 -DPE_IMAGE_FUZZ_SEEDS -o "$build_dir/pe_image_seeds" "${sources[@]}"
"$clang" "${flags[@]}" -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -o "$build_dir/pe_image_fuzz" "${sources[@]}"
"$build_dir/pe_image_seeds" "$build_dir/seeds"
# Real DLLs from both toolchains as seeds too, where the mingw-w64 runtime and lld are installed:
# the loader tests' images with native thread-locals, and a mingw-gcc one.
dlls="$root/win32/loader/tests/dlls"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v ld.lld >/dev/null; then
    for feature in THREAD_LOCALS EXCEPTIONS; do
        [ -f "$build_dir/seeds/clang_$feature.dll" ] ||
            bash "$dlls/clang_mingw.sh" dll "$build_dir/seeds/clang_$feature.dll" \
                "$dlls/clang_features.cpp" -DFEATURE=FEATURE_$feature
    done
    [ -f "$build_dir/seeds/mingw_gcc.dll" ] ||
        x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -shared -static -DLOADER_VARIANT=1 \
            -o "$build_dir/seeds/mingw_gcc.dll" "$dlls/test_loader.cpp"
else
    echo "mingw-w64 or lld not found: fuzzing from the hand-built seeds only"
fi

# Microsoft's own loader as a seed when its SDK folder is given (QUILLMERE_WEBVIEW2_TEST_SDK, the
# folder scripts/webview2-sdk.sh prints), copied into the build folder on every run. libFuzzer
# cuts every input to -max_len, which keeps its real headers, section table and directories; the
# whole file goes through the target once first. Microsoft's DLL is never a checked-in seed, nor
# a large piece of it: the seeds kept in corpus/ are held against it here.
microsoft_seed="$build_dir/seeds/microsoft_WebView2Loader.dll"
rm -f "$microsoft_seed"
if [ -n "${QUILLMERE_WEBVIEW2_TEST_SDK:-}" ]; then
    cp "$QUILLMERE_WEBVIEW2_TEST_SDK/build/native/x64/WebView2Loader.dll" "$microsoft_seed"
    "$build_dir/pe_image_fuzz" "$microsoft_seed"
    kept=("$here"/corpus/*)
    if [ -e "${kept[0]}" ] && ! python3 "$here/shared_bytes.py" "$microsoft_seed" "${kept[@]}"; then
        echo "checked-in seeds carry pieces of Microsoft's WebView2Loader.dll; remove them" >&2
        exit 1
    fi
fi

# New inputs go to corpus/ in the build folder; the checked-in seeds (the corpus that earlier
# long runs learnt, merged to the inputs that add coverage) are only read, and the generated
# seeds are rewritten on every run. Inputs are capped at 64 KiB: the reader looks only at
# headers, and longer inputs only slow the mutations down (about 40 times fewer runs a second
# with the cap at the loader's 190 KiB).
exec "$build_dir/pe_image_fuzz" "$build_dir/corpus" "$here/corpus" "$build_dir/seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$@"
