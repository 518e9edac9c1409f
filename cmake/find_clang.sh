# Sourced by the fuzz scripts: sets `clang` to a clang++ with libFuzzer's runtime, or exits 77
# (a skip for CTest) when there is none.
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
