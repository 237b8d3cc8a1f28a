#!/bin/bash
# Verification benchmark of veloris-verify: a signed document read by
# position (the digest of the signed ranges is the work), timed and measured
# for peak memory next to sha256sum reading the same file, warm cache,
# medians of several runs. Scanned-style documents (an image on every page)
# of 20 MB and 200 MB signed on the demo card, and a text document of
# 100 000 pages.
#
#   bench/verify_bench.sh BUILD_DIR
#
# Environment:
#   VELORIS_BENCH_VERIFY_SIZES  sizes of the image documents in MB  (default "20 200"; empty: none)
#   VELORIS_BENCH_PAGES         pages of the text document          (default 100000; 0 skips it)
#   VELORIS_BENCH_RUNS          runs per measurement, median taken  (default 3)
#   VELORIS_BENCH_WORK          folder for the generated files      (default BUILD_DIR/verify-bench; removed afterwards)
set -euo pipefail
export LC_ALL=C

build_dir=${1:-build-bench}
sizes=${VELORIS_BENCH_VERIFY_SIZES-"20 200"}
text_pages=${VELORIS_BENCH_PAGES-100000}
runs=${VELORIS_BENCH_RUNS:-3}
work=${VELORIS_BENCH_WORK:-$build_dir/verify-bench}
signer=$(cd "$build_dir/bin" && pwd)/veloris-sign
verifier=$(cd "$build_dir/bin" && pwd)/veloris-verify
source_dir=$(cd "$(dirname "$0")/.." && pwd)

for program in "$signer" "$verifier" /usr/bin/time; do
    [ -x "$program" ] || { echo "verify_bench: $program is missing" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work"' EXIT

# make_image_pdf, make_text_pdf, median, measure, use_demo_card
. "$source_dir/bench/bench-common.sh"
use_demo_card

row() {  # name document
    local name=$1 input=$2
    "$signer" --pin-file "$work/card/pin.txt" --ca-file "$work/card/CAs.pem" --force -o "$work/signed.pdf" "$input" \
        >/dev/null
    rm -f "$input"
    local mb floor verified
    mb=$(awk -v b="$(stat -c %s "$work/signed.pdf")" 'BEGIN { printf "%.0f", b / 1048576 }')
    cat "$work/signed.pdf" > /dev/null  # warm cache
    floor=$(measure "$work/none" sha256sum "$work/signed.pdf")
    verified=$(measure "$work/none" "$verifier" --ca-file "$work/card/CAs.pem" "$work/signed.pdf")
    read -r ft fm <<< "$floor"; read -r vt vm <<< "$verified"
    awk -v n="$name" -v mb="$mb" -v ft="$ft" -v vt="$vt" -v vm="$vm" 'BEGIN {
        printf "%-32s %6d %11.2f %9.2f %9.2f %8d\n", n, mb, ft, vt, (ft > 0 ? vt / ft : 0), vm }'
    rm -f "$work/signed.pdf"
}

echo "veloris-verify benchmark: medians of $runs runs, warm cache, $(nproc) cores"
printf '%-32s %6s %11s %9s %9s %8s\n' "signed input" "MB" "sha256sum s" "verify s" "/sha256" "peak MB"
for mb in $sizes; do
    make_image_pdf "$mb" "$work/images.pdf"
    row "images ${mb} MB" "$work/images.pdf"
done
if [ "$text_pages" -gt 0 ]; then
    make_text_pdf "$text_pages" "$work/text.pdf"
    row "text $text_pages pages" "$work/text.pdf"
fi
echo "verify: veloris-verify of the signed file with the demo CA trusted, offline;"
echo "peak MB: peak resident memory of the process"
