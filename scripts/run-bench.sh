#!/bin/sh
# Runs every benchmark of the bench build: the compiled bench/<name>_bench
# programs, then the bench/*_bench.sh scripts (which drive the built
# programs, e.g. bench/sign_bench.sh for veloris-sign), each given the
# build folder.
set -eu
build_dir=${1:-build-bench}
found=0
for b in "$build_dir"/bench/*; do
    [ -x "$b" ] && [ -f "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    "$b"
done
for s in "$(dirname "$0")"/../bench/*_bench.sh; do
    [ -f "$s" ] || continue
    found=1
    echo "== $(basename "$s")"
    "$s" "$build_dir"
done
[ "$found" = 1 ] || echo "no benchmarks built"
