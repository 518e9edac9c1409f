#!/usr/bin/env bash
# Builds the handleMessage fuzz target with clang and runs it for a while.
#   run_fuzz.sh BUILD_DIR SECONDS [extra libFuzzer options...]
# Exits 77 (a skip for CTest) when clang or its libFuzzer runtime is missing.
set -eu
build_dir=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

clang=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$clang" ]; then
    echo "clang++ not found: skipping the fuzz run (install clang and libclang-rt-14-dev)"
    exit 77
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    "$clang" -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
    echo "clang's libFuzzer runtime not found: skipping the fuzz run (install libclang-rt-14-dev)"
    exit 77
fi

generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
cmake -S "$here" -B "$build_dir" "${generator[@]}" -DCMAKE_CXX_COMPILER="$clang" > /dev/null
cmake --build "$build_dir" -j 2

# New inputs go to the build folder; the checked-in seeds are only read.
mkdir -p "$build_dir/corpus"
exec "$build_dir/handle_message_fuzz" "$build_dir/corpus" "$here/corpus" \
    -dict="$here/message.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -close_fd_mask=2 -print_final_stats=1 "$@"
