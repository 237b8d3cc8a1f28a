#!/bin/bash
# Signing benchmark of veloris-sign: time and peak resident memory against
# file size, next to the tight floor on the same file in the same run (the
# document copied into a new file with copy + fsync, overlapped with
# OpenSSL's SHA-256 of it: bench-tools/tight-floor), warm cache, medians of
# several runs. Scanned-style documents (an image on every page) of 20 MB,
# 200 MB and 1 GB, signed invisibly and with a seal on the last page; and a
# text document of 100 000 pages.
#
#   bench/sign_bench.sh BUILD_DIR
#
# Environment (for a quick run, e.g. VELORIS_BENCH_SIZES="5 20" VELORIS_BENCH_PAGES=2000):
#   VELORIS_BENCH_SIZES     sizes of the image documents in MB   (default "20 200 1024"; empty: none)
#   VELORIS_BENCH_PAGES     pages of the text document           (default 100000; 0 skips it)
#   VELORIS_BENCH_RUNS      runs per measurement, median taken   (default 3)
#   VELORIS_BENCH_WORK      folder for the generated files       (default BUILD_DIR/sign-bench; removed afterwards)
#   VELORIS_BENCH_BASELINE  another veloris-sign to time beside this one (e.g. of an older build)
set -euo pipefail
export LC_ALL=C

build_dir=${1:-build-bench}
sizes=${VELORIS_BENCH_SIZES-"20 200 1024"}
text_pages=${VELORIS_BENCH_PAGES-100000}
runs=${VELORIS_BENCH_RUNS:-3}
work=${VELORIS_BENCH_WORK:-$build_dir/sign-bench}
baseline=${VELORIS_BENCH_BASELINE:-}
signer=$(cd "$(dirname "$build_dir/bin/veloris-sign")" && pwd)/veloris-sign
floor_tool=$(cd "$build_dir/bench-tools" && pwd)/tight-floor
source_dir=$(cd "$(dirname "$0")/.." && pwd)

for tool in openssl /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "sign_bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$signer" "$floor_tool" ${baseline:+"$baseline"}; do
    [ -x "$program" ] || { echo "sign_bench: $program is missing" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work"' EXIT

# --- inputs and measuring -----------------------------------------------------
# make_image_pdf, make_text_pdf, median, measure, use_demo_card
. "$source_dir/bench/bench-common.sh"
use_demo_card

sign_with() {  # program input [extra options...]
    local program=$1 input=$2; shift 2
    measure "$work/out.pdf" "$program" --pin-file "$work/card/pin.txt" --ca-file "$work/card/CAs.pem" \
        "$@" -o "$work/out.pdf" "$input"
}

row() {  # name input [extra veloris-sign options...]
    local name=$1 input=$2; shift 2
    local mb floor vel base="- -"
    mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.0f", b / 1048576 }')
    cat "$input" > /dev/null  # warm cache
    floor=$(measure "$work/out.pdf" "$floor_tool" "$input" "$work/out.pdf")
    vel=$(sign_with "$signer" "$input" "$@")
    [ -n "$baseline" ] && base=$(sign_with "$baseline" "$input" "$@")
    read -r ft fm <<< "$floor"; read -r vt vm <<< "$vel"; read -r bt bm <<< "$base"
    awk -v n="$name" -v mb="$mb" -v ft="$ft" -v vt="$vt" -v vm="$vm" -v bt="$bt" -v bm="$bm" 'BEGIN {
        printf "%-36s %6d %8.2f %8.2f %7.2f %8d", n, mb, ft, vt, (ft > 0 ? vt / ft : 0), vm
        if (bt != "-") printf " %10.2f %8d", bt, bm
        printf "\n" }'
}

echo "veloris-sign signing benchmark: medians of $runs runs, warm cache, $(nproc) cores"
printf '%-36s %6s %8s %8s %7s %8s' "input" "MB" "floor s" "sign s" "/floor" "peak MB"
[ -n "$baseline" ] && printf ' %10s %8s' "baseline s" "peak MB"
printf '\n'
for mb in $sizes; do
    make_image_pdf "$mb" "$work/images-$mb.pdf"
    row "images ${mb} MB, invisible" "$work/images-$mb.pdf"
    row "images ${mb} MB, seal on last page" "$work/images-$mb.pdf" \
        --seal "$source_dir/examples/seal-background.png" --page -1 --rect 60,5,95,15
    rm -f "$work/images-$mb.pdf"
done
if [ "$text_pages" -gt 0 ]; then
    make_text_pdf "$text_pages" "$work/text.pdf"
    row "text $text_pages pages, invisible" "$work/text.pdf"
    row "text $text_pages pages, seal on last page" "$work/text.pdf" \
        --seal "$source_dir/examples/seal-background.png" --page -1 --rect 60,5,95,15
fi
echo "floor: the document copied into a new file (copy_file_range + fsync) overlapped with its SHA-256;"
echo "/floor: sign time / floor time; peak MB: peak resident memory of the process"
