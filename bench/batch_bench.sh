#!/bin/bash
# Batch benchmark of veloris-sign: N small documents signed in one run (one
# card session, one login) against N runs of one document each, on the demo
# card. The one-run form should cost little more than the signatures.
#
#   bench/batch_bench.sh BUILD_DIR
#
# Environment:
#   VELORIS_BENCH_BATCH  documents per batch   (default 100)
set -euo pipefail
export LC_ALL=C

build_dir=${1:-build-bench}
count=${VELORIS_BENCH_BATCH:-100}
signer=$(cd "$(dirname "$build_dir/bin/veloris-sign")" && pwd)/veloris-sign
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$signer" ] || { echo "batch_bench: $signer is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/make-demo-card.sh" "$work/card" >/dev/null
mkdir -p "$work/appdata" "$work/config" "$work/in"
export APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config"
export SOFTHSM2_CONF="$work/card/softhsm2.conf" VELORIS_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
printf '123456\n' > "$work/card/pin.txt"
for i in $(seq 1 "$count"); do cp "$source_dir/examples/mustervertrag.pdf" "$work/in/doc-$i.pdf"; done
common=(--pin-file "$work/card/pin.txt" --ca-file "$work/card/CAs.pem")

seconds() { date +%s.%N; }

start=$(seconds)
"$signer" "${common[@]}" --output-dir "$work/batch" "$work"/in/*.pdf >/dev/null 2>&1
batch=$(awk -v a="$(seconds)" -v b="$start" 'BEGIN { print a - b }')

mkdir -p "$work/single"
start=$(seconds)
for f in "$work"/in/*.pdf; do
    "$signer" "${common[@]}" -o "$work/single/$(basename "$f")" "$f" >/dev/null 2>&1
done
single=$(awk -v a="$(seconds)" -v b="$start" 'BEGIN { print a - b }')

signed=$(ls "$work/batch" | wc -l)
awk -v n="$count" -v b="$batch" -v s="$single" -v k="$signed" 'BEGIN {
    printf "   %d documents: one run %.2f s (%.1f ms each), %d runs %.2f s (%.1f ms each); %d signed in the batch\n",
           n, b, b * 1000 / n, n, s, s * 1000 / n, k }'
