#!/usr/bin/env bash
# Keeps what a long run learnt: merges the run's corpus (BUILD_DIR/corpus) and the checked-in
# seeds into the smallest set of inputs that adds coverage to the seeds that pe_image_fuzz.sh
# makes or copies on every run (BUILD_DIR/seeds, as libFuzzer reads them: cut to 64 KiB), and
# makes that the checked-in corpus, so that the next run and the test's short one start where
# this one ended. Inputs that carry a piece of Microsoft's WebView2Loader.dll are left out: the
# DLL stays out of the repository, and joins the seeds at run time from the SDK folder.
#   pe_image_merge.sh BUILD_DIR   (the folder pe_image_fuzz.sh ran in, with the SDK folder given)
set -eu
build_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
microsoft="$build_dir/seeds/microsoft_WebView2Loader.dll"
if [ ! -f "$microsoft" ]; then
    echo "$microsoft is missing: run pe_image_fuzz.sh with QUILLMERE_WEBVIEW2_TEST_SDK first" >&2
    exit 1
fi
mkdir -p "$here/corpus"
merged="$build_dir/merged"
rm -rf "$merged"
mkdir -p "$merged"
for seed in "$build_dir"/seeds/*; do
    head -c 65536 "$seed" >"$merged/run-time-seed-$(basename "$seed")"
done
"$build_dir/pe_image_fuzz" -merge=1 -max_len=65536 -timeout=120 -rss_limit_mb=2048 \
    "$merged" "$here/corpus" "$build_dir/corpus"
rm "$merged"/run-time-seed-*
shares=$(python3 "$here/shared_bytes.py" "$microsoft" "$merged"/* || true)
if [ -n "$shares" ]; then
    echo "left out, as pieces of Microsoft's DLL:"
    echo "$shares"
    echo "$shares" | cut -d' ' -f1 | xargs rm --
fi
echo "corpus: $(ls "$here/corpus" | wc -l) seeds and $(ls "$build_dir/corpus" | wc -l) learnt" \
    "inputs merged to $(ls "$merged" | wc -l) ($(cat "$merged"/* | wc -c) bytes)"
rm -rf "$here/corpus"
mv "$merged" "$here/corpus"
