#!/usr/bin/env bash
# Builds the PE image reader's fuzz target with clang and runs it for a while.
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

# New inputs go to corpus/; the seeds are rewritten on every run.
exec "$build_dir/pe_image_fuzz" "$build_dir/corpus" "$build_dir/seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$@"
