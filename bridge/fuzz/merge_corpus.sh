#!/usr/bin/env bash
# Keeps what a long run learnt: merges the run's corpus (BUILD_DIR/corpus) and the checked-in
# seeds into the smallest set of inputs that covers every feature either reaches, and makes that
# the checked-in corpus, so that the next run and the test's short one start where this one ended.
#   merge_corpus.sh BUILD_DIR     (the folder run_fuzz.sh ran in; its target is reused)
# Hand-written seeds that still add coverage keep their names; the rest are named by content.
set -eu
build_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
merged="$build_dir/merged"
rm -rf "$merged"
mkdir -p "$merged"
"$build_dir/handle_message_fuzz" -merge=1 -max_len=65536 -timeout=120 -rss_limit_mb=2048 \
    -close_fd_mask=2 "$merged" "$here/corpus" "$build_dir/corpus"
for seed in "$here"/corpus/*; do
    hash=$(sha1sum "$seed" | cut -d' ' -f1)
    if [ -f "$merged/$hash" ] && [ "$hash" != "$(basename "$seed")" ]; then
        mv "$merged/$hash" "$merged/$(basename "$seed")"
    fi
done
echo "corpus: $(ls "$here/corpus" | wc -l) seeds and $(ls "$build_dir/corpus" | wc -l) learnt" \
    "inputs merged to $(ls "$merged" | wc -l) ($(cat "$merged"/* | wc -c) bytes)"
rm -rf "$here/corpus"
mv "$merged" "$here/corpus"
