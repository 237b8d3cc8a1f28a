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

# --- the demo card for veloris-sign ------------------------------------------
"$source_dir/scripts/make-demo-card.sh" "$work/card" >/dev/null
mkdir -p "$work/appdata" "$work/config"
export APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config"
export SOFTHSM2_CONF="$work/card/softhsm2.conf" VELORIS_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
printf '123456\n' > "$work/card/pin.txt"

# --- inputs ------------------------------------------------------------------
# A document of about MB megabytes: one page per 10 MB uncompressed RGB image
# of random pixels (nothing to gain from compression, as with photographs).
make_image_pdf() {
    local mb=$1 out=$2
    local w=2000 h=1748
    local image_size=$((w * h * 3))
    local pages=$(((mb * 1048576 + image_size - 1) / image_size))
    [ "$pages" -ge 1 ] || pages=1
    head -c "$image_size" /dev/urandom > "$work/pixels.bin"

    local offset=0 offsets=() text
    emit() { printf '%s' "$1" >> "$out"; offset=$((offset + ${#1})); }
    : > "$out"
    emit $'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n'
    local kids=""
    for ((i = 0; i < pages; i++)); do kids+="$((3 + 3 * i)) 0 R "; done
    offsets[1]=$offset; emit $'1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'
    offsets[2]=$offset; emit "2 0 obj"$'\n'"<< /Type /Pages /Kids [ $kids] /Count $pages >>"$'\nendobj\n'
    for ((i = 0; i < pages; i++)); do
        local page=$((3 + 3 * i)) content=$((4 + 3 * i)) image=$((5 + 3 * i))
        offsets[$page]=$offset
        emit "$page 0 obj"$'\n'"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 $image 0 R >> >> /Contents $content 0 R >>"$'\nendobj\n'
        text=$'q 595 0 0 520 0 161 cm /Im0 Do Q\n'
        offsets[$content]=$offset
        emit "$content 0 obj"$'\n'"<< /Length ${#text} >>"$'\nstream\n'"$text"$'endstream\nendobj\n'
        offsets[$image]=$offset
        emit "$image 0 obj"$'\n'"<< /Type /XObject /Subtype /Image /Width $w /Height $h /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length $image_size >>"$'\nstream\n'
        cat "$work/pixels.bin" >> "$out"
        offset=$((offset + image_size))
        emit $'\nendstream\nendobj\n'
    done
    local size=$((3 + 3 * pages)) xref=$offset
    {
        printf 'xref\n0 %d\n0000000000 65535 f \n' "$size"
        for ((n = 1; n < size; n++)); do printf '%010d 00000 n \n' "${offsets[$n]}"; done
        printf 'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' "$size" "$xref"
    } >> "$out"
    rm -f "$work/pixels.bin"
}

# A text document of PAGES pages in a two-level page tree (100 pages a node).
make_text_pdf() {
    local pages=$1 out=$2
    awk -v pages="$pages" 'BEGIN {
        nodes = int((pages + 99) / 100); first = 4 + nodes
        off = 0
        emit("%PDF-1.7\n")
        obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        kids = ""; for (k = 0; k < nodes; k++) kids = kids (4 + k) " 0 R "
        obj(2, "<< /Type /Pages /Kids [ " kids "] /Count " pages " >>")
        obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        for (k = 0; k < nodes; k++) {
            kids = ""; n = 0
            for (p = k * 100; p < pages && p < (k + 1) * 100; p++) { kids = kids (first + 2 * p) " 0 R "; n++ }
            obj(4 + k, "<< /Type /Pages /Parent 2 0 R /Kids [ " kids "] /Count " n " >>")
        }
        for (p = 0; p < pages; p++) {
            obj(first + 2 * p, "<< /Type /Page /Parent " (4 + int(p / 100)) " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents " (first + 2 * p + 1) " 0 R >>")
            s = "BT /F1 11 Tf 72 770 Td 14 TL"
            for (l = 0; l < 8; l++) s = s " (Seite " (p + 1) ", Zeile " (l + 1) ": Veloris PDF Signaturtest mit etwas Text.) Tj T*"
            s = s " ET\n"
            obj(first + 2 * p + 1, "<< /Length " length(s) " >>\nstream\n" s "endstream")
        }
        size = first + 2 * pages; xref = off
        printf "xref\n0 %d\n0000000000 65535 f \n", size
        for (n = 1; n < size; n++) printf "%010d 00000 n \n", at[n]
        printf "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n", size, xref
    }
    function emit(s) { printf "%s", s; off += length(s) }
    function obj(n, body) { at[n] = off; emit(n " 0 obj\n" body "\nendobj\n") }' > "$out"
}

# --- measuring ---------------------------------------------------------------
# median of the numbers on stdin
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure OUT CMD...: runs CMD $runs times (OUT removed before each run);
# prints "<median seconds> <median peak RSS in MB>". A failing run stops the bench.
measure() {
    local out=$1; shift
    local times=() rss=()
    for ((r = 0; r < runs; r++)); do
        rm -f "$out"
        if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"; then
            echo "sign_bench: failed: $*" >&2
            cat "$work/err.txt" >&2
            exit 1
        fi
        read -r t m < <(tail -n 1 "$work/time.txt")
        times+=("$t"); rss+=("$m")
    done
    rm -f "$out"
    printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | median)" \
        "$(printf '%s\n' "${rss[@]}" | median | awk '{ printf "%.0f", $1 / 1024 }')"
}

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
