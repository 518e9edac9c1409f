#!/usr/bin/env bash
# Builds test code with clang (and lld) for the mingw target, with native thread-locals
# (-fno-emulated-tls) as MSVC builds have them, against mingw-w64's headers and its static C and
# C++ runtimes, so that a DLL imports only system DLLs. mingw-gcc, the project's compiler, would
# emulate thread-locals through TlsAlloc instead.
#   clang_mingw.sh dll|object <out> <source.cpp> [more compiler and linker arguments...]
set -eu
kind=$1
out=$2
source=$3
shift 3
clang=$(command -v clang++ || command -v clang++-14)
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
flags=(--target=x86_64-w64-mingw32 -fno-emulated-tls -std=c++20 -O2 -Wall -Wextra -Werror
    -isystem "$runtime/include/c++" -isystem "$runtime/include/c++/x86_64-w64-mingw32")
case "$kind" in
dll) exec "$clang" "${flags[@]}" -fuse-ld=lld -L"$runtime" -shared -static -o "$out" "$source" \
    "$@" -lpthread ;;
object) exec "$clang" "${flags[@]}" -c -o "$out" "$source" "$@" ;;
*) echo "usage: clang_mingw.sh dll|object <out> <source> [arguments...]" >&2; exit 2 ;;
esac
