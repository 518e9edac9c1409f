#!/usr/bin/env bash
# Builds the handleMessage fuzz target with clang and runs it for a while.
#   run_fuzz.sh BUILD_DIR SECONDS [extra libFuzzer options...]
# QUILLMERE_FUZZ_SANITIZERS=OFF builds it without AddressSanitizer and UBSan (faster; for growing
# the corpus, not for finding memory faults). Use a BUILD_DIR of its own for that build.
# Exits 77 (a skip for CTest) when clang or its libFuzzer runtime is missing.
set -eu
build_dir=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../../cmake/find_clang.sh"

generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
cmake -S "$here" -B "$build_dir" "${generator[@]}" -DCMAKE_CXX_COMPILER="$clang" \
    "-DQUILLMERE_FUZZ_SANITIZERS=${QUILLMERE_FUZZ_SANITIZERS:-ON}" > /dev/null
cmake --build "$build_dir" -j 2

# New inputs go to the build folder; the checked-in seeds are only read.
mkdir -p "$build_dir/corpus"
exec "$build_dir/handle_message_fuzz" "$build_dir/corpus" "$here/corpus" \
    -dict="$here/message.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -close_fd_mask=2 -print_final_stats=1 "$@"
