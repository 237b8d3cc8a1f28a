#!/bin/sh
# Runs every benchmark program of the bench build.
set -eu
build_dir=${1:-build-bench}
found=0
for b in "$build_dir"/bench/*; do
    [ -x "$b" ] && [ -f "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    "$b"
done
[ "$found" = 1 ] || echo "no benchmarks built"
